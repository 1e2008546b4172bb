// After every test the run's clock is the system's again, whatever clock the
// test put in: the tests share one process.
#include <gtest/gtest.h>

#include "platform/clock.h"

namespace {

struct ClockReset : ::testing::EmptyTestEventListener {
    void OnTestEnd(const ::testing::TestInfo&) override { set_clock(nullptr); }
};

[[maybe_unused]] const bool registered =
    (::testing::UnitTest::GetInstance()->listeners().Append(new ClockReset), true);

}  // namespace
