// The shipped levels: each is a proper warehouse, and the solution stored
// beside them solves it through the game's own move rules.
#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "puzzle/board.h"
#include "puzzle/level.h"
#include "puzzle/rules.h"

namespace {

// The board the level files are read into.
Board board;

constexpr int kShippedLevels = 50;

class ShippedLevels : public ::testing::Test {
protected:
    // The build folder holds the shipped levels (levels/) as the door's
    // folder screens, where the game reads them.
    void SetUp() override { ASSERT_EQ(chdir(KISTRON_BUILD_DIR), 0); }
};

std::string file_text(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

std::map<int, std::string> stored_solutions() {
    std::map<int, std::string> solutions;
    std::istringstream in(file_text("screens/solutions.txt"));
    std::string line;
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.empty()) continue;
        std::istringstream fields(line);
        int level = 0;
        std::string lurd;
        fields >> level >> lurd;
        EXPECT_FALSE(solutions.count(level)) << "level " << level << " listed twice";
        solutions[level] = lurd;
    }
    return solutions;
}

TEST_F(ShippedLevels, StoredSolutionsSolveWithTheLastPush) {
    std::map<int, std::string> solutions = stored_solutions();
    for (int level = 1; level <= kShippedLevels; ++level) {
        SCOPED_TRACE("level " + std::to_string(level));
        ASSERT_TRUE(solutions.count(level));
        ASSERT_EQ(load_level(static_cast<int16_t>(level), board), 1);
        const std::string& lurd = solutions[level];
        ASSERT_FALSE(lurd.empty());
        for (size_t i = 0; i < lurd.size(); ++i) {
            int16_t d = direction_of_letter(lurd[i]);
            ASSERT_NE(d, 0) << "letter " << i;
            MoveOutcome out = apply_move(board, d);
            ASSERT_NE(out.result, kBlocked) << "letter " << i;
            ASSERT_EQ(out.pushed, std::isupper(static_cast<unsigned char>(lurd[i])) != 0)
                << "letter " << i;
            board.worker_x = out.to_x;
            board.worker_y = out.to_y;
            bool last = i + 1 == lurd.size();
            ASSERT_EQ(out.result == kSolved, last) << "letter " << i;
        }
    }
    EXPECT_EQ(solutions.size(), static_cast<size_t>(kShippedLevels));
}

TEST_F(ShippedLevels, FilesKeepToTheScreen) {
    for (int level = 1; level <= kShippedLevels; ++level) {
        SCOPED_TRACE("level " + std::to_string(level));
        std::string text = file_text("screens/screen." + std::to_string(level));
        ASSERT_FALSE(text.empty());
        std::istringstream in(text);
        std::string line;
        int rows = 0;
        while (std::getline(in, line)) {
            if (!line.empty() && line.back() == '\r') line.pop_back();
            ++rows;
            // 19 at most: a row of 20 would push the next line one row down.
            EXPECT_LE(line.size(), 19u) << "row " << rows;
            EXPECT_EQ(line.find_first_not_of("# .$*@"), std::string::npos) << "row " << rows;
        }
        EXPECT_LE(rows, 20);
    }
}

TEST_F(ShippedLevels, EachIsAClosedWarehouse) {
    for (int level = 1; level <= kShippedLevels; ++level) {
        SCOPED_TRACE("level " + std::to_string(level));
        ASSERT_EQ(load_level(static_cast<int16_t>(level), board), 1);
        int workers = 0, boxes = 0, goals = 0;
        for (int i = 0; i < kBoardCells; ++i) {
            workers += board.play[i] == kWorker;
            boxes += board.play[i] == kBox;
            goals += board.floor[i] == kGoal;
        }
        EXPECT_EQ(workers, 1);
        EXPECT_EQ(boxes, goals);
        EXPECT_GE(boxes, 2);
        EXPECT_EQ(board.play[cell_index(board.worker_x, board.worker_y)], kWorker);
        EXPECT_FALSE(board_solved(board));

        // The worker's side of the walls, boxes walked through, holds every
        // box and goal and stays off the edge of the board.
        std::vector<bool> inside(kBoardCells, false);
        std::vector<int> queue{cell_index(board.worker_x, board.worker_y)};
        inside[queue[0]] = true;
        for (size_t head = 0; head < queue.size(); ++head) {
            int x = queue[head] / kBoardSide, y = queue[head] % kBoardSide;
            EXPECT_TRUE(x > 0 && y > 0 && x < kBoardSide - 1 && y < kBoardSide - 1)
                << "open to the edge at " << x << "," << y;
            const int next[4][2] = {{x - 1, y}, {x + 1, y}, {x, y - 1}, {x, y + 1}};
            for (auto [nx, ny] : next) {
                if (nx < 0 || ny < 0 || nx >= kBoardSide || ny >= kBoardSide) continue;
                int n = cell_index(nx, ny);
                if (inside[n] || board.floor[n] == kWall) continue;
                inside[n] = true;
                queue.push_back(n);
            }
        }
        for (int i = 0; i < kBoardCells; ++i) {
            if (board.play[i] == kBox || board.floor[i] == kGoal) {
                EXPECT_TRUE(inside[i])
                    << "outside the walls at " << i / kBoardSide << "," << i % kBoardSide;
            }
        }
    }
}

}  // namespace
