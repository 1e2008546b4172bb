// The portfolio's stages sharing one memory bound.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "puzzle/level.h"
#include "solver/solver.h"
#include "solver/stages.h"

using namespace solver_detail;

namespace {

// A stage with a cap on what all hold together grows only below it; one
// without grows into the rest of the bound, and none passes the bound.
TEST(MemoryClaim, AStageWithASharedCapLeavesTheRestToTheOthers) {
    MemoryShare share;
    SolveLimits full;
    full.max_bytes = 1000;
    full.share = &share;
    SolveLimits lesser = full;
    lesser.shared_max_bytes = 600;
    MemoryClaim first(full), second(lesser);
    EXPECT_TRUE(first.claim(500));
    EXPECT_TRUE(second.claim(100));  // 600 together
    EXPECT_FALSE(second.claim(101));
    EXPECT_EQ(second.bound(), 100u);
    EXPECT_TRUE(first.claim(900));  // 1000 together
    EXPECT_FALSE(first.claim(901));
    EXPECT_EQ(first.bound(), 900u);
    first.hold(200);  // gave some back: the other may grow again
    EXPECT_TRUE(second.claim(400));
    EXPECT_FALSE(second.claim(401));
    EXPECT_EQ(share.held.load(), 600u);
    EXPECT_EQ(share.peak.load(), 1000u);
}

Board board_of(const std::vector<std::string>& rows) {
    Board b;
    read_level_rows(rows, b);
    return b;
}

// find_solution with the stages of `plan`.
SolveResult find_solution_by(const char* plan, const Board& start, const SolveLimits& limits) {
    setenv("KISTRON_SOLVER_STAGES", plan, 1);
    SolveResult r = find_solution(start, limits);
    unsetenv("KISTRON_SOLVER_STAGES");
    return r;
}

// A stage that ends on its part of the memory bound hands its thread to
// the next reserve stage, which starts with the time left, shares the
// bound and answers for the step; with memory enough no reserve starts.
TEST(Portfolio, AReserveStageTakesTheThreadOfOneThatRanOutOfMemory) {
    const Board level = board_of({
        "#########",
        "#   #   #",
        "# $ $ $ #",
        "#.  @  .#",
        "#   .   #",
        "#########",
    });
    SolveLimits tight;
    tight.max_seconds = 20;
    tight.max_bytes = 256 << 10;  // a fifth of it is too little for a search by pulls
    SolveResult r = find_solution_by("backward-8/feature+feature-bound", level, tight);
    ASSERT_EQ(r.status, SolveStatus::solved) << r.note;
    EXPECT_TRUE(replay_solves(level, r.lurd));
    ASSERT_EQ(r.stages.size(), 2u);
    EXPECT_EQ(r.stages[0].name, "backward-8");
    EXPECT_TRUE(r.stages[0].out_of_memory);
    EXPECT_EQ(r.stages[1].name, "feature");
    EXPECT_EQ(r.stages[1].status, SolveStatus::solved);
    EXPECT_GT(r.stages[1].started, 0.0);  // a reserve stage says when it began
    EXPECT_LE(r.stages[1].started, r.seconds);
    EXPECT_LE(r.peak_bytes, tight.max_bytes);

    SolveLimits roomy = tight;
    roomy.max_bytes = size_t(256) << 20;
    r = find_solution_by("backward-8/feature+feature-bound", level, roomy);
    ASSERT_EQ(r.status, SolveStatus::solved) << r.note;
    ASSERT_EQ(r.stages.size(), 1u);
    EXPECT_FALSE(r.stages[0].out_of_memory);
}

// A stage with a delay waits before it starts: when another answers
// first it never runs, yet is named among the figures.
TEST(Portfolio, ADelayedStageNeverRunsWhenAnotherAnswersFirst) {
    const Board level = board_of({"#####", "#@$.#", "#####"});
    SolveLimits limits;
    limits.max_seconds = 20;
    SolveResult r = find_solution_by("backward+feature-bound", level, limits);
    ASSERT_EQ(r.status, SolveStatus::solved) << r.note;
    ASSERT_EQ(r.stages.size(), 2u);
    EXPECT_EQ(r.stages[0].status, SolveStatus::solved);
    EXPECT_EQ(r.stages[1].name, "feature-bound");
    EXPECT_EQ(r.stages[1].status, SolveStatus::unknown);
    EXPECT_EQ(r.stages[1].nodes, 0u);
}

}  // namespace
