#include "game/moves.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/cp437.h"
#include "puzzle/board.h"
#include "run/run_state.h"
#include "screens/game_screen.h"
#include "support/board_fixture.h"
#include "support/capture.h"

namespace {

using Rows = std::vector<std::string>;

constexpr int kOriginX = 10, kOriginY = 2;

// The cursor positioning that draw_cell sends for board cell (x, y).
std::string at(int x, int y) {
    char seq[16];
    std::snprintf(seq, sizeof seq, "\x1b[%02d;%02dH", kOriginY + y + 1, kOriginX + 2 * x + 1);
    return seq;
}

const std::string kBoxGlyph = K437("─┼");
const std::string kGoalGlyph = K437("░░");

// A 20 x 20 board holding only the cells given.
struct Cell {
    int x, y;
    char code;
};
Rows sparse(std::initializer_list<Cell> cells) {
    Rows rows(kBoardSide, std::string(kBoardSide, ' '));
    for (const Cell& c : cells) rows[c.y][c.x] = c.code;
    return rows;
}

Rows normalised(const Rows& rows) {
    set_board(rows);
    return board_rows();
}

struct MoveCase {
    const char* what;
    Rows before;
    int16_t direction;
    int16_t result;
    Rows after;  // empty: the Board stays as it was
    std::string drawn;
    int worker_x, worker_y;  // where worker_x/worker_y stand afterwards
};

const int16_t kUp = 1, kDown = 2, kLeft = 3, kRight = 4;

std::vector<MoveCase> move_cases() {
    return {
        {"plain move right",
         {"#####", "#@  #", "#####"},
         kRight,
         1,
         {"#####", "# @ #", "#####"},
         at(1, 1) + "  " + at(2, 1) + "  " + at(2, 1) + "\x1b[44mME",
         2,
         1},
        {"plain move up",
         {"  ", " @"},
         kUp,
         1,
         {" @"},
         at(1, 1) + "  " + at(1, 0) + "  " + at(1, 0) + "\x1b[44mME",
         1,
         0},
        {"into a wall", {"#@#"}, kLeft, 2, {}, "", 1, 0},
        {"box with a wall behind", {"#$@ "}, kLeft, 2, {}, "", 2, 0},
        {"two boxes in a row", {"#  $$@#"}, kLeft, 2, {}, "", 5, 0},
        {"direction code outside 1..4", {" @ "}, 0, 2, {}, "", 1, 0},
        {"up from row 0", sparse({{5, 0, '@'}}), kUp, 2, {}, "", 5, 0},
        {"down from row 19", sparse({{5, 19, '@'}}), kDown, 2, {}, "", 5, 19},
        {"left from column 0", sparse({{0, 7, '@'}}), kLeft, 2, {}, "", 0, 7},
        {"right from column 19", sparse({{19, 7, '@'}}), kRight, 2, {}, "", 19, 7},
        {"box in row 0 pushed up",
         sparse({{4, 0, '$'}, {4, 1, '@'}, {9, 9, '.'}}),
         kUp,
         2,
         {},
         "",
         4,
         1},
        {"box in row 19 pushed down",
         sparse({{4, 19, '$'}, {4, 18, '@'}, {9, 9, '.'}}),
         kDown,
         2,
         {},
         "",
         4,
         18},
        {"box in column 0 pushed left",
         sparse({{0, 4, '$'}, {1, 4, '@'}, {9, 9, '.'}}),
         kLeft,
         2,
         {},
         "",
         1,
         4},
        {"box in column 19 pushed right",
         sparse({{19, 4, '$'}, {18, 4, '@'}, {9, 9, '.'}}),
         kRight,
         2,
         {},
         "",
         18,
         4},
        {"box pushed into column 0",
         {" $@ ."},
         kLeft,
         1,
         {"$@  ."},
         at(2, 0) + "  " + at(1, 0) + "  " + at(0, 0) + "\x1b[43m" + kBoxGlyph + at(1, 0) +
             "\x1b[44mME",
         1,
         0},
        {"box pushed down",
         {"@", "$", " ", "."},
         kDown,
         1,
         {" ", "@", "$", "."},
         at(0, 0) + "  " + at(0, 1) + "  " + at(0, 2) + "\x1b[43m" + kBoxGlyph + at(0, 1) +
             "\x1b[44mME",
         0,
         1},
        {"stepping off a goal",
         {"+ "},
         kRight,
         1,
         {".@"},
         at(0, 0) + kGoalGlyph + at(1, 0) + "  " + at(1, 0) + "\x1b[44mME",
         1,
         0},
        {"stepping onto a goal",
         {"@."},
         kRight,
         1,
         {" +"},
         at(0, 0) + "  " + at(1, 0) + kGoalGlyph + at(1, 0) + "\x1b[34;46mME",
         1,
         0},
        {"first of two boxes onto its goal",
         {"@$.", " $."},
         kRight,
         1,
         {" @*", " $."},
         at(0, 0) + "  " + at(1, 0) + "  " + at(2, 0) + "\x1b[30;43m" + kBoxGlyph + at(1, 0) +
             "\x1b[37;44mME",
         1,
         0},
        {"box pushed off its goal, worker onto it",
         {"@*  ", "."},
         kRight,
         1,
         {" +$", "."},
         at(0, 0) + "  " + at(1, 0) + kGoalGlyph + at(2, 0) + "\x1b[43m" + kBoxGlyph + at(1, 0) +
             "\x1b[34;46mME",
         1,
         0},
        // A solving push draws the box and stops: no worker glyph, and the
        // worker position still names the old cell.
        {"second box onto its goal solves",
         {"@$.", "  *"},
         kRight,
         3,
         {" @*", "  *"},
         at(0, 0) + "  " + at(1, 0) + "  " + at(2, 0) + "\x1b[30;43m" + kBoxGlyph,
         0,
         0},
        {"more boxes than goals: every goal covered",
         {"@$.", " $"},
         kRight,
         3,
         {" @*", " $"},
         at(0, 0) + "  " + at(1, 0) + "  " + at(2, 0) + "\x1b[30;43m" + kBoxGlyph,
         0,
         0},
        {"fewer boxes than goals: every box parked",
         {"@$. ."},
         kRight,
         3,
         {" @* ."},
         at(0, 0) + "  " + at(1, 0) + "  " + at(2, 0) + "\x1b[30;43m" + kBoxGlyph,
         0,
         0},
        {"no goals: the first push solves",
         {"@$ "},
         kRight,
         3,
         {" @$"},
         at(0, 0) + "  " + at(1, 0) + "  " + at(2, 0) + "\x1b[43m" + kBoxGlyph,
         0,
         0},
        {"no boxes: a move never solves",
         {"@ ."},
         kRight,
         1,
         {" @."},
         at(0, 0) + "  " + at(1, 0) + "  " + at(1, 0) + "\x1b[44mME",
         1,
         0},
        {"boxes already parked: a plain move does not solve",
         {"@ *"},
         kRight,
         1,
         {" @*"},
         at(0, 0) + "  " + at(1, 0) + "  " + at(1, 0) + "\x1b[44mME",
         1,
         0},
        {"push from goal to goal keeps all parked",
         {"@*."},
         kRight,
         3,
         {" +*"},
         at(0, 0) + "  " + at(1, 0) + kGoalGlyph + at(2, 0) + "\x1b[30;43m" + kBoxGlyph,
         0,
         0},
    };
}

TEST(TryMove, ChangesTheBoardAndRedrawsExactlyTheChangedCells) {
    for (const MoveCase& c : move_cases()) {
        SCOPED_TRACE(c.what);
        set_board(c.before);
        Rows want = c.after.empty() ? board_rows() : normalised(c.after);
        set_board(c.before);
        board_origin_x = kOriginX;
        board_origin_y = kOriginY;
        start_capture();

        EXPECT_EQ(try_move(c.direction), c.result);
        EXPECT_EQ(board_rows(), want);
        EXPECT_EQ(escaped(take_captured()), escaped(c.drawn));
        EXPECT_EQ(board.worker_x, c.worker_x);
        EXPECT_EQ(board.worker_y, c.worker_y);
    }
}

TEST(TryMove, FloorLayerNeverChanges) {
    set_board({"#####", "#@$.#", "# * #", "#####"});
    Board before = board;
    start_capture();
    EXPECT_EQ(try_move(4), 3);
    for (int i = 0; i < kBoardCells; ++i) ASSERT_EQ(board.floor[i], before.floor[i]) << i;
}

TEST(TryMove, BoardNeverLoadedBlocksEveryMove) {
    board = Board{};
    start_capture();
    for (int16_t direction = 1; direction <= 4; ++direction) EXPECT_EQ(try_move(direction), 2);
    EXPECT_EQ(take_captured(), "");
}

TEST(TakeWorkerFromPlay, FollowsTheLastWorkerRowByRow) {
    struct Case {
        const char* what;
        std::vector<std::string> rows;
        int16_t x, y;            // the position before
        int16_t want_x, want_y;  // and after
    };
    const Case cases[] = {
        // As after an undo: the play layer holds the worker elsewhere.
        {"one worker", {"#####", "#  @#", "#####"}, 1, 1, 3, 1},
        {"several workers: the last row by row", {"@  ", "  @", " @ "}, 0, 0, 1, 2},
        {"no worker: the position stays", {"#####", "# $.#", "#####"}, 4, 0, 4, 0},
    };
    for (const Case& c : cases) {
        set_board(c.rows);
        board.worker_x = c.x;
        board.worker_y = c.y;
        take_worker_from_play(board);
        EXPECT_EQ(board.worker_x, c.want_x) << c.what;
        EXPECT_EQ(board.worker_y, c.want_y) << c.what;
    }
}

TEST(LevelSolved, CountsOpenGoalsAndLooseBoxes) {
    const struct {
        Rows rows;
        int16_t solved;
    } cases[] = {
        {{"@**"}, 1},   // as many boxes as goals, all parked
        {{"@*$."}, 0},  // one loose box, one open goal
        {{"@*$"}, 1},   // more boxes than goals, every goal covered
        {{"@* ."}, 1},  // fewer boxes than goals, every box parked
        {{"+*$"}, 0},   // a goal under the worker counts as open
        {{"@ ."}, 1},   // no boxes: no loose box (a move never asks, though)
        {{"@$"}, 1},    // no goals
    };
    for (const auto& c : cases) {
        set_board(c.rows);
        EXPECT_EQ(level_solved(), c.solved) << c.rows[0];
    }
}

}  // namespace
