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

}  // namespace
