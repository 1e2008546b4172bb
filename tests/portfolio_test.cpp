// The portfolio's stages sharing one memory bound.
#include <gtest/gtest.h>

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

}  // namespace
