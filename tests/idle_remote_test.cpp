// A caller who walks away must not keep the node: the inactivity limit of
// remote play, the time-out box that ends by itself, and the name prompt
// that ends after three minutes. The doors run under a clock sped up from
// outside (tests/modules/fast_clock), so minutes pass in seconds.

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <string>

#include "support/door_session.h"
#include "terminal/online_clock.h"

namespace {

const std::string kRight = "\x1b[C";
const char kTimeOutBox[] = "Deine ONLINE-Zeit ist";

struct IdleCase {
    const char* name;
    std::vector<std::string> env;
    int clock_speed;
    int fake_minutes_watched;  // how long the test waits for an end, in the door's minutes
    bool ends;
};

// The idle limit ends the run as the time limit does: play begins from the
// title, the time-out box comes, and with no key it ends by itself after a
// minute; the solved level is in the file. Switched off, or with keys
// coming, the door stays.
TEST(IdleRemote, TheInactivityLimitEndsRemotePlay) {
    const IdleCase cases[] = {
        {"one minute", {"KISTRON_IDLE_MINUTES=1"}, 50, 5, true},
        {"unset: ten minutes", {"KISTRON_IDLE_MINUTES"}, 200, 14, true},
        {"switched off", {"KISTRON_IDLE_MINUTES=0"}, 200, 14, false},
    };
    for (const IdleCase& c : cases) {
        SCOPED_TRACE(c.name);
        GameDir dir({kOnePushLevel, kCorridorLevel});
        dir.write_scores("");
        DoorSession door(dir, {"-nTester"}, true, c.env);
        ASSERT_TRUE(door.wait_for("Weitermachen"));
        ASSERT_TRUE(door.press("1", "Ebene:   1"));
        ASSERT_TRUE(door.press(kRight, "Gratulation !!"));
        ASSERT_TRUE(door.press("o", "Ebene:   2"));
        door.speed_up_clock(c.clock_speed);
        int watch_ms = c.fake_minutes_watched * 60000 / c.clock_speed;
        bool boxed = door.wait_for(kTimeOutBox, watch_ms);
        EXPECT_EQ(boxed, c.ends);
        if (c.ends) {
            // Nobody answers the box: it closes as O would, and the run ends
            // normally, with its save.
            EXPECT_EQ(door.wait_exit_code(2 * 60000 / c.clock_speed + 2000), 0);
        } else {
            // The hang-up is for the reader to see (exit 2). At 200 times the
            // speed a tick comes every 50 ms and may see it first, which ends
            // the run with 1 as a lost carrier at a tick does; at the real
            // speed the next tick is seconds away. The speed is taken up
            // within 20 ms, well inside the wait that follows.
            door.speed_up_clock(1);
            EXPECT_EQ(door.wait_exit_code(100), -1) << "the door still waits for the caller";
            door.hang_up();
            EXPECT_EQ(door.wait_exit_code(), 2);
        }
        EXPECT_EQ(dir.scores(), "Tester,1,0\r\n");
    }
}

// A question box takes no time-up key, so the idle limit's box cannot come
// while one is open: a caller who walks away from "really quit?" is ended
// two minutes after the limit, normally and with the solved level saved.
TEST(IdleRemote, ACallerWhoLeavesAQuestionOpenIsEndedToo) {
    constexpr int kSpeed = 50;
    GameDir dir({kOnePushLevel, kCorridorLevel});
    dir.write_scores("");
    DoorSession door(dir, {"-nTester"}, true, {"KISTRON_IDLE_MINUTES=1"});
    ASSERT_TRUE(door.wait_for("Weitermachen"));
    ASSERT_TRUE(door.press("1", "Ebene:   1"));
    ASSERT_TRUE(door.press(kRight, "Gratulation !!"));
    ASSERT_TRUE(door.press("o", "Ebene:   2"));
    ASSERT_TRUE(door.press("x", "Wollen Sie jetzt wirklich"));
    door.speed_up_clock(kSpeed);
    EXPECT_EQ(door.wait_exit_code(60000 / kSpeed), -1) << "not within the limit itself";
    EXPECT_EQ(door.wait_exit_code(4 * 60000 / kSpeed + 2000), 0);
    EXPECT_EQ(door.screen.text().find(kTimeOutBox), std::string::npos);
    EXPECT_EQ(dir.scores(), "Tester,1,0\r\n");
}

// Keys keep a caller in: one key every eight of the door's minutes holds
// off a ten-minute limit, the time-out box never comes.
TEST(IdleRemote, AKeyNowAndThenKeepsTheCallerIn) {
    constexpr int kSpeed = 200;
    GameDir dir({kCorridorLevel});
    dir.write_scores("");
    DoorSession door(dir, {"-nTester"}, true, {"KISTRON_IDLE_MINUTES=10"});
    ASSERT_TRUE(door.wait_for("Weitermachen"));
    ASSERT_TRUE(door.press("1", "Ebene:   1"));
    door.speed_up_clock(kSpeed);
    for (int i = 0; i < 2; ++i) {
        EXPECT_FALSE(door.wait_for(kTimeOutBox, 8 * 60000 / kSpeed));
        ASSERT_TRUE(door.press("z", "H\xC3\x84 ??"));
        door.send(kRight);  // clears the note again
        ASSERT_TRUE(door.wait_until(
            [](const VtermScreen& s) { return s.text().find("H\xC3\x84 ??") == std::string::npos; }));
    }
    EXPECT_EQ(door.screen.text().find(kTimeOutBox), std::string::npos);
}

// The time-out box of the online time, too, ends by itself after a minute
// without O, Enter or Esc; other keys do not hold it open.
TEST(IdleRemote, TheTimeOutBoxEndsByItselfAfterAMinute) {
    constexpr int kSpeed = 50;
    GameDir dir({kCorridorLevel});
    dir.write_scores("");
    DoorSession door(dir, {"-nTester", "-r2"}, true, {"KISTRON_IDLE_MINUTES=0"});
    ASSERT_TRUE(door.wait_for("Weitermachen"));
    ASSERT_TRUE(door.open_timed_level("1", 2));
    door.speed_up_clock(kSpeed);
    ASSERT_TRUE(door.wait_for(kTimeOutBox, 4 * 60000 / kSpeed));
    door.send("j");
    EXPECT_EQ(door.wait_exit_code(2 * 60000 / kSpeed + 2000), 0);
}

// The name prompt comes before the door takes an instance number: a caller
// who never finishes a name is ended after three minutes as for a lost
// line. The wait for the caller's bytes is cut into slices of real time, so
// this takes one slice however fast the clock runs. The clock is fast from
// the start: nothing reads it during the first slice, which would take up a
// later speed only after that slice.
TEST(IdleRemote, TheNamePromptEndsAfterThreeMinutes) {
    constexpr int kSpeed = 40;
    GameDir dir({kCorridorLevel});
    std::ofstream(dir.path + "/clock-speed") << kSpeed;
    DoorSession door(dir, {}, true);
    ASSERT_TRUE(door.wait_for("Bitte Deinen Namen eingeben:"));
    door.send("Han");
    EXPECT_EQ(door.wait_exit_code(1000), -1) << "not before three minutes";
    EXPECT_EQ(door.wait_exit_code(15000), 2);
    EXPECT_EQ(dir.scores(), "<missing>");
}

// The setting as the sysop writes it; what is not a number of minutes gets
// the default (and a line on standard error).
TEST(IdleRemote, TheSettingIsReadAsMinutes) {
    const struct {
        const char* value;  // nullptr: unset
        int32_t seconds;
    } cases[] = {
        {nullptr, 600}, {"10", 600}, {"0", 0}, {"1", 60}, {"525600", 31536000},
        {"", 600},      {"abc", 600}, {"5x", 600}, {"-1", 600}, {"525601", 600},
        {"99999999999999999999", 600},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value ? c.value : "unset");
        if (c.value)
            setenv("KISTRON_IDLE_MINUTES", c.value, 1);
        else
            unsetenv("KISTRON_IDLE_MINUTES");
        EXPECT_EQ(idle_limit_seconds(), c.seconds);
    }
    unsetenv("KISTRON_IDLE_MINUTES");
}

}  // namespace
