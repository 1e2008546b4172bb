#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "highscore/highscore.h"
#include "run/run_state.h"
#include "screens/title.h"
#include "support/capture.h"
#include "support/vterm_screen.h"

namespace {

void set_people(const char* player, const char* leader, int16_t level, int32_t steps) {
    std::snprintf(this_run.player_name, sizeof this_run.player_name, "%s", player);
    std::snprintf(highscores.leader_name, sizeof highscores.leader_name, "%s", leader);
    highscores.leader_level = level;
    highscores.leader_steps = steps;
}

std::string title_bytes() {
    start_capture();
    show_title();
    return take_captured();
}

struct Title : ::testing::Test {
    void SetUp() override { set_people("Hans", "Anna", 8, 1500); }
    VtermScreen s;
    void render() { s.feed_cp437(title_bytes()); }
};

TEST_F(Title, IsOneStreamWithoutCursorPositioning) {
    std::string bytes = title_bytes();
    EXPECT_EQ(bytes.rfind("\x1b[40m\x1b[2J\x1b[0;41m", 0), 0u);
    EXPECT_EQ(bytes.substr(bytes.size() - 4), "\x1b[0m");
    auto writes = positioned_writes(bytes);
    ASSERT_EQ(writes.size(), 1u);
    EXPECT_EQ(writes[0].x, -1);
    // The rivets: a blank, a step back, then byte 4.
    EXPECT_NE(bytes.find(" \x1b[D\x04"), std::string::npos);
}

TEST_F(Title, EveryRowIsEightyColumnsAndTheBricksFollowTheirRule) {
    render();
    // Had any row been wider or narrower, the rows after it would have shifted.
    EXPECT_EQ(s.cursor_y(), 22);
    EXPECT_EQ(s.cursor_x(), 79);
    const std::u32string even = U"╦═══╩═══", odd = U"╩═══╦═══";
    int bricks = 0;
    for (int y = 0; y <= 16; ++y)
        for (int x = 0; x < 80; ++x) {
            VtermCell c = s.cell(x, y);
            bool brick_char = c.ch == U'╦' || c.ch == U'╩' || c.ch == U'═';
            if (!brick_char || c.bg != 1) continue;
            ++bricks;
            EXPECT_EQ(c.ch, (y % 2 ? odd : even)[x % 8]) << x << "," << y;
            EXPECT_EQ(c.fg, 7) << x << "," << y;
        }
    EXPECT_GT(bricks, 17 * 30);
    for (int x = 0; x < 80; ++x) EXPECT_EQ(s.cell(x, 0).bg, 1);
}

TEST_F(Title, PlateCrateAndMenuStandInTheirColumns) {
    render();
    // Welcome plate with its rivets and shadow.
    EXPECT_EQ(s.cell(41, 2).ch, U'♦');
    EXPECT_EQ(s.cell(68, 2).ch, U'♦');
    EXPECT_EQ(s.cell(41, 2).bg, 7);
    EXPECT_EQ(s.text_at(41, 3, 28), "   Willkommen bei KISTRON   ");
    EXPECT_EQ(s.cell(70, 2).ch, U'▄');
    EXPECT_EQ(s.cell(70, 2).fg, 0);
    EXPECT_EQ(s.cell(70, 2).bg, 1);
    for (int y : {3, 4}) EXPECT_EQ(s.cell(70, y).bg, 0) << y;
    EXPECT_EQ(s.cell(40, 5).ch, U'▀');
    EXPECT_EQ(s.cell(40, 5).bg, 1);
    for (int x = 41; x <= 69; ++x) EXPECT_EQ(s.cell(x, 5).ch, U'▀') << x;
    EXPECT_EQ(s.cell(69, 5).bg, 0);
    EXPECT_EQ(s.cell(70, 5).bg, 0);
    // Crate: straps, the texture beside the inner field, the blinking heading.
    for (int y : {10, 19})
        for (int x = 41; x <= 67; ++x) {
            EXPECT_EQ(s.cell(x, y).ch, U'═') << x << "," << y;
            EXPECT_EQ(s.cell(x, y).bg, 3) << x << "," << y;
        }
    for (int y = 12; y <= 17; ++y) {
        EXPECT_EQ(s.text_at(41, y, 3), "▓▓▓") << y;
        EXPECT_EQ(s.text_at(65, y, 3), "▓▓▓") << y;
        EXPECT_EQ(s.cell(44, y).bg, 3) << y;
        EXPECT_EQ(s.cell(64, y).bg, 3) << y;
    }
    EXPECT_EQ(s.text_at(46, 12, 18), "HIGHSCORE:        ");
    EXPECT_TRUE(s.cell(46, 12).blink);
    EXPECT_FALSE(s.cell(46, 14).blink);
    // Menu and its shadow.
    const char* items[] = {"  <1> Weitermachen  ", "  <2> Neu Anfangen  ", "  <I> Anleitung     ",
                           "  <X> Beenden       "};
    for (int k = 0; k < 4; ++k) {
        EXPECT_EQ(s.text_at(1, 18 + k, 20), items[k]);
        EXPECT_EQ(s.cell(3, 18 + k).fg, 7);
        EXPECT_EQ(s.cell(3, 18 + k).bg, 0);
        EXPECT_EQ(s.cell(21, 18 + k).ch, k == 0 ? U'▄' : U'█');
        EXPECT_TRUE(s.cell(21, 18 + k).bold);
    }
    EXPECT_EQ(s.text_at(3, 18, 3), "<1>");
    for (int x = 2; x <= 21; ++x) EXPECT_EQ(s.cell(x, 22).ch, U'▀') << x;
    EXPECT_EQ(s.cell(0, 22).bg, 7);
}

TEST_F(Title, NameAndLeaderFields) {
    const struct {
        const char* what;
        const char* player;
        const char* leader;
        int16_t level;
        int32_t steps;
        const char* name_field;    // row 4, columns 43..66
        const char* leader_field;  // row 14, columns 46..63
        const char* level_field;   // row 15, columns 58..62
        const char* steps_field;   // row 16, columns 56..62
    } cases[] = {
        {"short name", "Hans", "Anna", 8, 1500, "        Hans !!         ", "Anna              ",
         "    8", "   1500"},
        {"22 characters: the marks cut", "ABCDEFGHIJKLMNOPQRSTUV", "Anna", 8, 1500,
         "ABCDEFGHIJKLMNOPQRSTUV !", "Anna              ", "    8", "   1500"},
        {"30 characters: the name cut too", "ABCDEFGHIJKLMNOPQRSTUVWXYZabcd", "Anna", 8, 1500,
         "ABCDEFGHIJKLMNOPQRSTUVWX", "Anna              ", "    8", "   1500"},
        {"long leader name", "Hans", "Maximilian Mustermann", 50, 1234567,
         "        Hans !!         ", "Maximilian Musterm", "   50", "1234567"},
        {"no highscore file", "Hans", "", 0, 0, "        Hans !!         ", "                  ",
         "    0", "      0"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        set_people(c.player, c.leader, c.level, c.steps);
        VtermScreen t;
        t.feed_cp437(title_bytes());
        EXPECT_EQ(t.text_at(43, 4, 24), c.name_field);
        EXPECT_EQ(t.text_at(46, 14, 18), c.leader_field);
        EXPECT_EQ(t.text_at(58, 15, 5), c.level_field);
        EXPECT_EQ(t.text_at(56, 16, 7), c.steps_field);
        EXPECT_EQ(t.text_at(46, 15, 9), "Ebene:   ");
        EXPECT_EQ(t.text_at(46, 16, 9), "Schritte:");
        EXPECT_EQ(t.cursor_y(), 22);
    }
}

}  // namespace
