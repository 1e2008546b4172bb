// Names reach every caller who opens the title, the side panel or the list,
// so no byte of a name may act on a terminal: a name with ESC and BEL, given
// with -n by one caller, must show as visible stand-ins to the next caller
// and to itself, while the list file keeps its bytes through the escapes.

#include <gtest/gtest.h>

#include <string>

#include "support/door_session.h"

namespace {

const std::string kRight = "\x1b[C";
// An OSC sequence that would set the window title, and a DEL.
const std::string kEvilName = "Evil\x1b]0;owned\x07\x7f";
const std::string kEvilShown = "Evil?]0;owned??";

// Neither the OSC introducer nor BEL nor DEL ever reaches a caller; the
// screens themselves send only CSI sequences.
void expect_no_name_bytes(const std::string& received, const char* where) {
    SCOPED_TRACE(where);
    EXPECT_EQ(received.find("\x1b]"), std::string::npos);
    EXPECT_EQ(received.find('\x07'), std::string::npos);
    EXPECT_EQ(received.find('\x7f'), std::string::npos);
}

TEST(NamesRemote, ControlBytesOfANameNeverReachATerminal) {
    GameDir dir({kOnePushLevel, kOnePushLevel});
    dir.write_scores("");
    {
        DoorSession evil(dir, {"-n" + kEvilName});
        ASSERT_GT(evil.pid, 0);
        ASSERT_TRUE(evil.wait_for(kEvilShown + " !!")) << evil.screen.text();
        ASSERT_TRUE(evil.press("1", "Spieler: " + kEvilShown));
        ASSERT_TRUE(evil.press(kRight, "Gratulation !!"));
        ASSERT_TRUE(evil.press("o", "Ebene:   2"));
        ASSERT_TRUE(evil.press("x", "schon aufh"));
        evil.send("j");
        EXPECT_EQ(evil.wait_exit_code(), 0);
        expect_no_name_bytes(evil.received, "the player's own screens");
    }
    // The file carries the name's bytes as escapes, read back as typed.
    EXPECT_EQ(dir.scores(), "Evil%1B]0;owned%07%7F,1,0\r\n");

    DoorSession next(dir, {"-nBob"});
    ASSERT_GT(next.pid, 0);
    // The leader on the title, on the side panel and in the list.
    ASSERT_TRUE(next.wait_for("Weitermachen"));
    EXPECT_NE(next.screen.text().find(kEvilShown), std::string::npos) << next.screen.text();
    ASSERT_TRUE(next.press("1", "Spieler: Bob"));
    EXPECT_NE(next.screen.text().find(kEvilShown), std::string::npos) << next.screen.text();
    ASSERT_TRUE(next.press("h", "Schritte  "));
    EXPECT_NE(next.screen.text().find(kEvilShown), std::string::npos) << next.screen.text();
    next.send(" ");
    ASSERT_TRUE(next.press("x", "schon aufh"));
    next.send("j");
    EXPECT_EQ(next.wait_exit_code(), 0);
    expect_no_name_bytes(next.received, "another caller's screens");
    EXPECT_EQ(dir.scores(), "Evil%1B]0;owned%07%7F,1,0\r\n");
}

}  // namespace
