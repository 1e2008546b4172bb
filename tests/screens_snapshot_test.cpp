// Each screen rendered on a real terminal emulator and compared with its
// snapshot in tests/snapshots; then drawn again through the local console's
// UTF-8 conversion, which must show the same cells.
#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <string>

#include "highscore/highscore.h"
#include "puzzle/board.h"
#include "run/run_state.h"
#include "screens/dialogs.h"
#include "screens/game_screen.h"
#include "screens/lists.h"
#include "screens/title.h"
#include "support/board_fixture.h"
#include "support/capture.h"
#include "support/screen_scene.h"
#include "support/vterm_screen.h"
#include "terminal/output.h"

namespace {

struct Scene {
    const char* name;
    int entries;
    std::function<void()> draw;
};

const Scene kScenes[] = {
    {"title", 1, [] { show_title(); }},
    {"game_screen", 1, [] { draw_game_screen(); }},
    {"yes_no_over_game", 1, [] { draw_game_screen(), draw_yes_no_box(12); }},
    {"ok_box_over_game", 1, [] { draw_game_screen(), draw_ok_box(24); }},
    {"highscores_1", 1, [] { draw_highscores(); }},
    {"highscores_14", 14, [] { draw_highscores(); }},
    {"instructions_1", 1, [] { draw_instructions_page(0); }},
    {"instructions_2", 1, [] { draw_instructions_page(0), draw_instructions_page(1); }},
};

std::string remote_stream(const Scene& scene) {
    set_screen_scene(scene.entries);
    return drawn_stream(scene.draw);
}

TEST(Snapshots, EveryScreenMatchesItsSnapshot) {
    for (const Scene& scene : kScenes) {
        VtermScreen s;
        s.feed_cp437(remote_stream(scene));
        EXPECT_TRUE(matches_snapshot(s, scene.name));
    }
}

TEST(Snapshots, LocalUtf8CopyShowsTheSameScreen) {
    for (const Scene& scene : kScenes) {
        SCOPED_TRACE(scene.name);
        VtermScreen remote;
        std::string remote_bytes = remote_stream(scene);
        remote.feed_cp437(remote_bytes);

        set_screen_scene(scene.entries);
        reset_output_state();
        std::string local_bytes = console_utf8_copy(scene.draw);
        VtermScreen local;
        local.feed_utf8(local_bytes);
        // Every box and block character takes three bytes in UTF-8.
        EXPECT_GT(local_bytes.size(), remote_bytes.size());
        EXPECT_EQ(local.snapshot(), remote.snapshot());
    }
}

TEST(Snapshots, KeyCellsStandWhereTheyBelong) {
    VtermScreen title;
    title.feed_cp437(remote_stream(kScenes[0]));
    EXPECT_EQ(title.text_at(3, 18, 3), "<1>");
    EXPECT_EQ(title.text_at(3, 21, 3), "<X>");

    VtermScreen box;
    box.feed_cp437(remote_stream(kScenes[2]));
    EXPECT_EQ(box.cell(20, 8).ch, U'┌');
    EXPECT_EQ(box.cell(57, 8).ch, U'┐');
    EXPECT_EQ(box.text_at(47, 14, 4), "Nein");
    EXPECT_EQ(box.text_at(26, 14, 4), " Ja ");
    // Columns 58 and 59 of row 8 and 20 and 21 of row 17 keep the game screen.
    VtermScreen game_only;
    game_only.feed_cp437(remote_stream(kScenes[1]));
    for (int x : {58, 59}) EXPECT_EQ(box.cell(x, 8).ch, game_only.cell(x, 8).ch) << x;
    for (int x : {20, 21}) EXPECT_EQ(box.cell(x, 17).ch, game_only.cell(x, 17).ch) << x;

    // The game screen: the panel's bar above the key help's junction, the
    // step counter, the remaining minutes in columns 75..78.
    EXPECT_EQ(game_only.cell(42, 19).ch, U'║');
    EXPECT_EQ(game_only.cell(42, 20).ch, U'╩');
    EXPECT_EQ(game_only.cell(20, 20).ch, U'╤');
    EXPECT_EQ(game_only.cell(20, 21).ch, U'│');
    EXPECT_EQ(game_only.text_at(65, 7, 4), " 117");
    EXPECT_EQ(game_only.text_at(75, 10, 4), "  21");
    // Board origin (13, 6): level row 2 on screen row 8, a parked box on row 12.
    EXPECT_EQ(game_only.text_at(13, 8, 8), "╩╦░░ME─┼");
    EXPECT_EQ(game_only.cell(17, 8).bg, 4);
    EXPECT_EQ(game_only.cell(19, 12).fg, 0);
    EXPECT_EQ(game_only.cell(19, 12).bg, 3);
    EXPECT_EQ(game_only.cell(15, 12).fg, 7);
    EXPECT_EQ(game_only.cell(15, 12).bg, 3);
}

}  // namespace
