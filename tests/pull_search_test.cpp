// The search by pulls: how it stores its states and what it prunes.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "puzzle/board.h"
#include "puzzle/level.h"
#include "solver/packed_boxes.h"
#include "solver/search_level.h"
#include "solver/solver.h"

using namespace solver_detail;

namespace {

Board board_from(const std::vector<std::string>& rows) {
    Board b;
    read_level_rows(rows, b);
    return b;
}

// A room of `width` x `height` floor in the board's corner, walled off from
// the rest of it, two boxes beside two goals along the top.
std::vector<std::string> open_room(int width, int height) {
    std::vector<std::string> rows(size_t(height), std::string(size_t(width), ' ') + "#");
    rows.push_back(std::string(size_t(width) + 1, '#'));
    rows[0].replace(0, 4, ". .@");
    rows[1].replace(0, 3, "$ $");
    return rows;
}

TEST(PackedBoxes, OneByteABoxWhereFewCellsCanHoldABox) {
    // The floor outside the walls is no cell a box reaches: a small room in
    // the middle of a board of floor.
    std::vector<std::string> walled(kBoardSide, std::string(kBoardSide, ' '));
    walled[9].replace(7, 5, "#####");
    walled[10].replace(7, 5, "#@$.#");
    walled[11].replace(7, 5, "#####");
    struct Case {
        std::vector<std::string> rows;
        bool narrow;
        int x0, y0, width, height;  // the floor walled in
    } cases[] = {
        {walled, true, 8, 10, 3, 1},
        {open_room(16, 16), true, 0, 0, 16, 16},  // 256 cells, the most one byte numbers
        {open_room(kBoardSide, kBoardSide), false, 0, 0, kBoardSide, kBoardSide},  // 400
    };
    for (const Case& c : cases) {
        SearchLevel lv;
        ASSERT_EQ(read_level(board_from(c.rows), lv), "");
        PackedBoxes packed;
        packed.setup(lv, 2);
        SCOPED_TRACE(c.width);
        EXPECT_EQ(packed.narrow, c.narrow);
        EXPECT_EQ(packed.width(), c.narrow ? 2u : 4u);
        // Every pair of cells a box can hold comes back as it went in, and
        // the bytes of two sorted pairs compare as the pairs do.
        std::vector<uint16_t> cells;
        for (int y = c.y0; y < c.y0 + c.height; ++y) {
            for (int x = c.x0; x < c.x0 + c.width; ++x) cells.push_back(uint16_t(padded(x, y)));
        }
        std::sort(cells.begin(), cells.end());
        cells.erase(std::unique(cells.begin(), cells.end()), cells.end());
        for (size_t i = 0; i + 1 < cells.size(); ++i) {
            uint16_t boxes[2] = {cells[i], cells[i + 1]}, back[2];
            uint8_t bytes[4], later[4];
            packed.pack(boxes, bytes);
            packed.unpack(bytes, back);
            EXPECT_EQ(back[0], boxes[0]);
            EXPECT_EQ(back[1], boxes[1]);
            if (i + 2 < cells.size() && packed.narrow) {
                uint16_t next[2] = {cells[i], cells[i + 2]};
                packed.pack(next, later);
                EXPECT_LT(std::memcmp(bytes, later, packed.width()), 0);
            }
        }
    }
}

// find_solution with the stages of `plan`.
SolveResult solve_by(const char* plan, const Board& start) {
    setenv("KISTRON_SOLVER_STAGES", plan, 1);
    SolveResult r = find_solution(start);
    unsetenv("KISTRON_SOLVER_STAGES");
    return r;
}

TEST(PullSearch, SolvesLevelsWhoseBoxesNeedTwoBytes) {
    Board start = board_from(open_room(kBoardSide, kBoardSide));
    for (const char* plan : {"backward", "backward-3-shuffled", "bidirectional",
                             "bidirectional-shuffled"}) {
        SCOPED_TRACE(plan);
        SolveResult r = solve_by(plan, start);
        ASSERT_EQ(r.status, SolveStatus::solved) << r.note;
        EXPECT_TRUE(replay_solves(start, r.lurd));
    }
}

}  // namespace

namespace {

// The search from both ends asks the learned deadlocks forwards: here some
// of its pushes lead to positions that no freeze shows lost, but the
// deadlock tables do.
TEST(PullSearch, TheSearchFromBothEndsAsksTheLearnedDeadlocks) {
    Board start =
        board_from({"########", "#   .. #", "# $$   #", "##  #@ #", " #    ##", " ######"});
    for (const char* plan : {"bidirectional", "bidirectional-shuffled"}) {
        SCOPED_TRACE(plan);
        SolveResult r = solve_by(plan, start);
        ASSERT_EQ(r.status, SolveStatus::solved) << r.note;
        EXPECT_TRUE(replay_solves(start, r.lurd));
        ASSERT_EQ(r.stages.size(), 1u);
        EXPECT_GT(r.stages[0].dead_found, 0u);
    }
}

}  // namespace
