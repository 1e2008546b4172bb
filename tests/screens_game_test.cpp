#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "highscore/highscore.h"
#include "platform/cp437.h"
#include "puzzle/board.h"
#include "run/run_state.h"
#include "platform/clock.h"
#include "screens/game_screen.h"
#include "support/board_fixture.h"
#include "support/capture.h"
#include "support/vterm_screen.h"
#include "terminal/output.h"

namespace {

using Writes = std::vector<PositionedWrite>;

std::string blanks(int n) { return std::string(static_cast<std::size_t>(n), ' '); }
std::string times(const char* piece, int n) {
    std::string out;
    for (int k = 0; k < n; ++k) out += piece;
    return out;
}

uint32_t fake_now = 0;
uint32_t fake_clock() { return fake_now; }

void set_player(const char* name, int16_t level, int32_t steps) {
    std::snprintf(this_run.player_name, sizeof this_run.player_name, "%s", name);
    this_run.level = level;
    this_run.steps = steps;
}

void set_leader(const char* name, int16_t level, int32_t steps) {
    std::snprintf(highscores.leader_name, sizeof highscores.leader_name, "%s", name);
    highscores.leader_level = level;
    highscores.leader_steps = steps;
}

// The writes of one full redraw, cut at each cursor positioning.
Writes draw_screen() {
    start_capture();
    draw_game_screen();
    return positioned_writes(take_captured());
}

// The write at (x, y), or an empty one at -1/-1 when there is none.
PositionedWrite write_at(const Writes& writes, int x, int y) {
    for (const auto& w : writes)
        if (w.x == x && w.y == y) return w;
    return {-1, -1, ""};
}

const std::string kWall = K437("╩╦");
const std::string kBox = K437("─┼");
const std::string kGoal = K437("░░");
const std::string kLegendBar = K437("║ ");

class GameScreen : public ::testing::Test {
protected:
    void SetUp() override {
        set_player("Hans", 3, 42);
        set_leader("Anna", 8, 1500);
        this_run.time_limit = -1;
        set_clock(fake_clock);
        set_board({"#####", "#@$.#", "#####"});
        set_board_origin();
    }
};

TEST_F(GameScreen, FullRedrawSendsThePanelLegendKeyHelpAndBoardInOrder) {
    const std::string bar = K437("║");
    const std::string lit = "\x1b[30;47m";
    const std::string plain = "\x1b[37;40m";
    std::string floor_run = "\x1b[0m" + blanks(14);
    Writes want = {
        {-1, -1, "\x1b[2J"},
        {42, 0, bar + lit + blanks(12) + "K I S T R O N" + blanks(12)},
        {42, 1, plain + bar + lit + blanks(3) + "Kisten schieben in der Mailbox" + blanks(4)},
        {42, 2,
         plain + bar + lit + blanks(3) + K437("Version 1.0 · ein Mailbox-Spiel") + blanks(3)},
        {42, 3, plain + K437("║ Highscore: Anna")},
        {42, 4, K437("║ Ebene:   8  Schritte:   1500")},
        {42, 5, bar},
        {42, 6, K437("║ Spieler: Hans")},
        {42, 7, K437("║ Ebene:   3  Schritte: ")},
        {42, 8, bar},
        {42, 9, K437("╟─ Meldungen ") + times(K437("─"), 25)},
        {42, 10, bar + blanks(36)},
        {42, 11, bar},
        {42, 12, bar},
        {42, 13, K437("╟─ Legende ") + times(K437("─"), 27)},
        {42, 14, kLegendBar + "\x1b[44mME\x1b[40m Das bist Du"},
        {42, 15, kLegendBar + "\x1b[34;46mME\x1b[37;40m Du auf dem Parkplatz"},
        {42, 16, kLegendBar + "\x1b[43m" + kBox + "\x1b[40m Die Kisten"},
        {42, 17, kLegendBar + "\x1b[30;43m" + kBox + "\x1b[37;40m Geparkte Kisten"},
        {42, 18, kLegendBar + kGoal + " Hier muessen die Kisten hin"},
        {42, 19, kLegendBar + "\x1b[1;30;41m" + kWall + "\x1b[0m Die Mauer (Auah)"},
        {0, 20, K437("═ Bewegung ═════════╤═ Kontrolle ═════════╩") + times(K437("═"), 38)},
        {0, 21,
         K437("        8   Rauf    │ X Ende") + blanks(14) + "  H  Highscore-Liste" + blanks(15)},
        {0, 22,
         K437("Links 4   6 Rechts  │ U Ein Zug zurueck") + blanks(3) +
             "  ^R Bildschirm neu zeichnen" + blanks(7)},
        {0, 23,
         K437("        2   Runter  │ R Ebene neu starten") + blanks(1) +
             "  I  Bedienungsanleitung" + blanks(11)},
        {65, 7, "  42"},
        // Level of 5 x 3 cells: origin (16, 9); rows down to 19, cells up to column 39.
        {16, 9, "\x1b[1;30;41m" + times(kWall.c_str(), 5) + floor_run},
        {16, 10,
         "\x1b[1;30;41m" + kWall + "\x1b[0;44mME\x1b[43m" + kBox + "\x1b[40m" + kGoal +
             "\x1b[1;30;41m" + kWall + floor_run},
        {16, 11, "\x1b[1;30;41m" + times(kWall.c_str(), 5) + floor_run},
    };
    for (int16_t y = 12; y <= 19; ++y) want.push_back({16, y, blanks(24)});

    Writes got = draw_screen();
    ASSERT_EQ(got.size(), want.size());
    for (std::size_t k = 0; k < want.size(); ++k) EXPECT_EQ(got[k], want[k]) << "write " << k;
    EXPECT_EQ(highlight(), 0);
}

TEST_F(GameScreen, KeyHelpRulerIs81ColumnsWithItsJunctionsInPlace) {
    Writes got = draw_screen();
    std::string ruler = write_at(got, 0, 20).bytes;
    ASSERT_EQ(ruler.size(), 81u);
    EXPECT_EQ(ruler[20], K437("╤")[0]);
    EXPECT_EQ(ruler[42], K437("╩")[0]);
    EXPECT_EQ(write_at(got, 0, 21).bytes[20], K437("│")[0]);
}

TEST_F(GameScreen, PanelRowsFollowPlayerLeaderAndLevel) {
    const std::string long_name(70, 'L');
    const struct {
        const char* what;
        const char* player;
        const char* leader;
        int16_t leader_level;
        int32_t leader_steps;
        int16_t level;
        int x, y;
        std::string row;
    } cases[] = {
        {"short player name", "Jo", "Anna", 8, 1500, 3, 42, 6, K437("║ Spieler: Jo")},
        // Names are not cut: a long one runs on past column 79.
        {"long player name", long_name.c_str(), "Anna", 8, 1500, 3, 42, 6,
         K437("║ Spieler: ") + long_name},
        {"long leader name", "Jo", long_name.c_str(), 8, 1500, 3, 42, 3,
         "\x1b[37;40m" + std::string(K437("║ Highscore: ")) + long_name},
        // A missing highscore file leaves an empty leader with 0 and 0.
        {"no highscore file", "Jo", "", 0, 0, 3, 42, 4, K437("║ Ebene:   0  Schritte:      0")},
        {"wide figures", "Jo", "Anna", 1234, 12345678, 3, 42, 4,
         K437("║ Ebene: 1234  Schritte: 12345678")},
        {"level 12", "Jo", "Anna", 8, 1500, 12, 42, 7, K437("║ Ebene:  12  Schritte: ")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        set_player(c.player, c.level, 0);
        set_leader(c.leader, c.leader_level, c.leader_steps);
        EXPECT_EQ(write_at(draw_screen(), c.x, c.y).bytes, c.row);
    }
}

TEST_F(GameScreen, RemainingTimeRow) {
    const uint32_t start = 1000000;
    const struct {
        const char* what;
        int32_t limit;
        uint32_t now;
        const char* minutes;  // nullptr: no limit, the row is blank
    } cases[] = {
        {"no limit", -1, start, nullptr},
        {"any negative limit", -5, start, nullptr},
        {"an hour, ten minutes gone", 3600, start + 600, "  51"},
        {"exactly 60 seconds left", 3600, start + 3540, "   2"},
        {"59 seconds left", 3600, start + 3541, "   1"},
        {"the limit reached", 3600, start + 3600, "   1"},
        {"past the limit", 3600, start + 3601, "   0"},
        {"long past the limit", 3600, start + 7200, "   0"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        this_run.time_limit = c.limit;
        this_run.start_time = start;
        fake_now = c.now;
        std::string want = c.minutes ? K437("║") + blanks(16) + "       Restzeit:" + c.minutes
                                     : K437("║") + blanks(36);
        EXPECT_EQ(write_at(draw_screen(), 42, 10).bytes, want);
    }
}

TEST_F(GameScreen, BoardOriginCentresTheLevel) {
    const struct {
        const char* what;
        std::vector<std::string> rows;
        int16_t x, y;
    } cases[] = {
        {"last column 12, last row 8", {"#", "", "", "", "", "", "", "", "            #"}, 8, 6},
        {"last column 19", {"###################@"}, 1, 10},
        {"only column 0", {"#", "#", "#"}, 20, 9},
        {"rows 0 to 19",
         {"#", "", "", "", "", "", "", "", "", "", "", "", "", "", "", "", "", "", "", "#"},
         20,
         0},
        {"a single row", {"#@$.#"}, 16, 10},
        {"blank board", {}, 20, 10},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        set_board(c.rows);
        set_board_origin();
        EXPECT_EQ(board_origin_x, c.x);
        EXPECT_EQ(board_origin_y, c.y);
    }
}

TEST_F(GameScreen, BoardDrawingCoversItsAreaOnly) {
    // 20 columns reach into screen column 40; a board of column 0 only is
    // drawn from 20 to 39; rows never pass 19.
    const struct {
        const char* what;
        std::vector<std::string> rows;
        int first_x, first_y, rows_drawn, glyphs_per_row;
    } cases[] = {
        {"20 columns", {"####################"}, 1, 10, 10, 20},
        {"column 0 only", {"#", "#"}, 20, 9, 11, 10},
        {"20 rows", std::vector<std::string>(20, "#"), 20, 0, 20, 10},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        set_board(c.rows);
        set_board_origin();
        Writes got = draw_screen();
        int drawn = 0;
        for (const auto& w : got) {
            if (w.x != c.first_x || w.y < c.first_y || w.y > 19) continue;
            if (w.x == 42 || w.x == 0 || w.x == 65) continue;
            ++drawn;
            VtermScreen s;
            s.feed_cp437(w.bytes);
            EXPECT_EQ(s.cursor_x(), std::min(2 * c.glyphs_per_row, 79)) << w;
        }
        EXPECT_EQ(drawn, c.rows_drawn);
    }
}

TEST_F(GameScreen, RedrawLeavesTheWorkerWhereItIs) {
    // The redraw only draws: the play layer may hold the worker elsewhere
    // (as after an undo); the position is the game's to take.
    board.play[cell_index(1, 1)] = ' ';
    board.play[cell_index(3, 1)] = '@';
    draw_screen();
    EXPECT_EQ(board.worker_x, 1);
    EXPECT_EQ(board.worker_y, 1);
}

TEST_F(GameScreen, BoardNeverLoadedDrawsNoCells) {
    board = Board{};
    board_origin_x = 10;
    board_origin_y = 5;
    Writes got = draw_screen();
    int board_rows_seen = 0;
    for (const auto& w : got)
        if (w.x == 10) {
            ++board_rows_seen;
            EXPECT_EQ(w.bytes, "") << w;
        }
    EXPECT_EQ(board_rows_seen, 15);
}

TEST(DrawGlyph, ColoursAndCharactersPerCode) {
    const struct {
        int16_t code;
        int16_t lit;
        std::string bytes;
    } cases[] = {
        {' ', 0, "  "},
        {' ', 1, "  "},
        {'#', 0, "\x1b[1;30;41m" + kWall},
        {'#', 1, "\x1b[1;30;41m" + kWall},
        {'$', 0, "\x1b[43m" + kBox},
        {'$', 1, "\x1b[30;43m" + kBox},
        {'.', 0, kGoal},
        {'.', 1, kGoal},
        {'@', 0, "\x1b[44mME"},
        {'@', 1, "\x1b[34;46mME"},
        {'X', 0, "XX"},  // an unknown code: itself twice, colours untouched
    };
    for (const auto& c : cases) {
        start_capture();
        set_highlight(c.lit);
        draw_glyph(c.code);
        set_highlight(0);
        EXPECT_EQ(escaped(take_captured()), escaped(c.bytes))
            << static_cast<char>(c.code) << " lit " << c.lit;
    }
}

TEST(DrawCell, HighlightsABoxOrWorkerOnAGoal) {
    set_board({"#. "});
    board_origin_x = 4;
    board_origin_y = 3;
    const struct {
        int16_t x, code;
        std::string bytes;
    } cases[] = {
        {1, '$', "\x1b[04;07H\x1b[30;43m" + kBox},
        {1, '@', "\x1b[04;07H\x1b[34;46mME"},
        {1, '.', "\x1b[04;07H" + kGoal},  // the goal's own code is never highlighted
        {2, '$', "\x1b[04;09H\x1b[43m" + kBox},
        {2, '@', "\x1b[04;09H\x1b[44mME"},
        {0, '#', "\x1b[04;05H\x1b[1;30;41m" + kWall},
    };
    for (const auto& c : cases) {
        start_capture();
        draw_cell(c.x, 0, c.code);
        EXPECT_EQ(escaped(take_captured()), escaped(c.bytes)) << c.x << " " << char(c.code);
        EXPECT_EQ(highlight(), 0);
    }
}

TEST(ShowNote, BlanksTheFieldThenWritesTheTextInverse) {
    const std::string clear = "\x1b[12;45H" + blanks(34);
    start_capture();
    show_note("");
    EXPECT_EQ(escaped(take_captured()), escaped(clear));
    show_note("BOING");
    EXPECT_EQ(escaped(take_captured()), escaped(clear + "\x1b[12;45H\x1b[30;47m BOING "));
    EXPECT_EQ(highlight(), 0);
    // Not cut: a long note runs past the field.
    std::string long_note(40, 'x');
    show_note(long_note.c_str());
    EXPECT_EQ(escaped(take_captured()), escaped("\x1b[12;45H\x1b[37;40m" + blanks(34) +
                                                "\x1b[12;45H\x1b[30;47m " + long_note + " "));
}

TEST(ShowSteps, FourColumnsAtLeastAndNeverCut) {
    const struct {
        int32_t steps;
        const char* text;
    } cases[] = {
        {0, "   0"}, {42, "  42"}, {9999, "9999"}, {10000, "10000"}, {123456789, "123456789"}};
    for (const auto& c : cases) {
        this_run.steps = c.steps;
        start_capture();
        show_steps();
        EXPECT_EQ(escaped(take_captured()), escaped(std::string("\x1b[08;66H") + c.text));
    }
}

}  // namespace
