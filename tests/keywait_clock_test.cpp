// The online clock's tick: the time limit and the remaining minutes.
#include <gtest/gtest.h>

#include <string>

#include "run/run_state.h"
#include "support/capture.h"
#include "platform/clock.h"
#include "terminal/online_clock.h"

namespace {

uint32_t fake_now = 0;
uint32_t fake_clock() { return fake_now; }

class OnlineClockTest : public ::testing::Test {
protected:
    void SetUp() override {
        this_run = GameState{};
        reset_online_clock();
        set_clock(fake_clock);
        start_capture();
    }
    void TearDown() override { reset_online_clock(); }
    // A key wait that began at `at`.
    void begin_at(uint32_t at) {
        fake_now = at;
        begin_key_wait();
    }
    int16_t tick_at(uint32_t at) {
        fake_now = at;
        return run_tick();
    }
};

TEST_F(OnlineClockTest, LimitExpiresOnlyAfterItsLastSecond) {
    this_run.start_time = 1000;
    this_run.time_limit = 300;
    begin_at(1290);
    EXPECT_EQ(tick_at(1300), 0) << "start + limit == now is not yet expired";
    EXPECT_EQ(this_run.quit, 0);
    EXPECT_EQ(tick_at(1301), 1);
    EXPECT_EQ(this_run.quit, 1);
    EXPECT_EQ(tick_at(1400), 1) << "still passed at the next wait";
}

TEST_F(OnlineClockTest, SumAndComparisonAreUnsigned32Bit) {
    // A start time near the top of the 32-bit range: the sum wraps, so an
    // unsigned comparison sees the limit as passed at once.
    this_run.start_time = 0xFFFFFF00u;
    this_run.time_limit = 0x200;
    begin_at(0xFFFFFF10u);
    EXPECT_EQ(tick_at(0xFFFFFF20u), 1);
}

TEST_F(OnlineClockTest, NoLimitNeitherExpiresNorShowsMinutes) {
    this_run.start_time = 1000;
    this_run.time_limit = -1;
    begin_at(1000);
    EXPECT_EQ(tick_at(100000), 0);
    EXPECT_EQ(this_run.quit, 0);
    EXPECT_EQ(escaped(take_captured()), "");
}

TEST_F(OnlineClockTest, RemainingMinutesRightAlignedAtColumn75Row10) {
    struct Case {
        int32_t remaining;  // seconds left at the tick
        const char* shown;
    };
    const Case cases[] = {
        {599, "  10"}, {600, "  11"}, {59, "   1"}, {0, "   1"}, {60, "   2"},
        {119, "   2"}, {600000, "10001"},
    };
    for (const Case& c : cases) {
        reset_online_clock();
        set_clock(fake_clock);
        this_run.start_time = 1000000;
        this_run.time_limit = 700000;
        uint32_t now = this_run.start_time + static_cast<uint32_t>(this_run.time_limit - c.remaining);
        begin_at(now - 61);
        EXPECT_EQ(tick_at(now), 0);
        EXPECT_EQ(escaped(take_captured()), escaped(std::string("\x1b[11;76H") + c.shown))
            << c.remaining << " seconds left";
    }
}

TEST_F(OnlineClockTest, ShownAboutOnceAMinute) {
    this_run.start_time = 1000;
    this_run.time_limit = 3600;
    begin_at(1000);
    EXPECT_EQ(tick_at(1060), 0);
    EXPECT_EQ(take_captured(), "") << "exactly 60 seconds after the last display is not yet";
    tick_at(1061);
    EXPECT_EQ(escaped(take_captured()), escaped("\x1b[11;76H  59"));
    tick_at(1071);
    EXPECT_EQ(take_captured(), "") << "the period starts again at the display";
    tick_at(1122);
    EXPECT_EQ(escaped(take_captured()), escaped("\x1b[11;76H  58"));
}

TEST_F(OnlineClockTest, OnlyTheFirstKeyWaitStartsThePeriod) {
    this_run.start_time = 1000;
    this_run.time_limit = 3600;
    begin_at(1000);
    begin_at(1050);  // a later wait does not move the period
    tick_at(1061);
    EXPECT_NE(take_captured(), "");
}

// A tick wakes the main thread only when run_tick would act: the time up,
// the minutes due, a dialog's deadline reached; otherwise it costs the main
// thread nothing.
TEST_F(OnlineClockTest, OnlyATickWithWorkWakesTheMainThread) {
    const struct {
        const char* what;
        uint32_t start;
        int32_t limit;
        uint32_t wait_began, deadline, now;
        bool work;
    } cases[] = {
        {"no limit, nothing to show", 1000, -1, 1000, 0, 100000, false},
        {"minutes not yet due", 1000, 3600, 1000, 0, 1060, false},
        {"minutes due", 1000, 3600, 1000, 0, 1061, true},
        {"limit passed", 1000, 30, 1000, 0, 1031, true},
        {"at the limit itself", 1000, 30, 1000, 0, 1030, false},
        {"deadline not yet", 1000, -1, 1000, 1050, 1049, false},
        {"deadline reached", 1000, -1, 1000, 1050, 1050, true},
        {"a sum that wraps: every tick", 0xFFFFFF00u, 0x200, 0xFFFFFF10u, 0, 0xFFFFFF20u, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        reset_online_clock();
        set_clock(fake_clock);
        this_run.start_time = c.start;
        this_run.time_limit = c.limit;
        begin_at(c.wait_began);
        plan_ticks(c.deadline);
        fake_now = c.now;
        EXPECT_EQ(tick_has_work(), c.work);
        if (c.work) continue;
        // What would have woken the main thread does nothing either.
        EXPECT_EQ(run_tick(), 0);
        EXPECT_EQ(take_captured(), "");
    }
}

}  // namespace
