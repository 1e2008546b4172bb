// Ctrl+R, the cure for a screen garbled on the line: the redraw starts from
// a known colour state, whatever the garbage left the caller's terminal in.

#include <gtest/gtest.h>

#include <string>

#include "support/door_session.h"

namespace {

TEST(Redraw, CtrlRResetsTheAttributesBeforeItClears) {
    GameDir dir({kCorridorLevel});
    dir.write_scores("");
    DoorSession door(dir, {"-nTester"});
    ASSERT_GT(door.pid, 0);
    ASSERT_TRUE(door.wait_for("Weitermachen"));
    ASSERT_TRUE(door.press("1", "Meldungen"));
    ASSERT_TRUE(door.wait_for("ME"));
    door.drain(200);

    // Noise on the line turned the caller's background blue.
    door.screen.feed_cp437("\x1b[44m");
    std::size_t before = door.received.size();
    door.send("\x12");
    ASSERT_TRUE(door.wait_until([&](const VtermScreen& s) {
        return door.received.find("\x1b[2J", before) != std::string::npos &&
               s.text().find("ME") != std::string::npos;
    }));
    // The message field is emptied first, as after every key; then the
    // reset, then the clear.
    std::size_t clear = door.received.find("\x1b[2J", before);
    ASSERT_GE(clear, before + 4);
    EXPECT_EQ(door.received.substr(clear - 4, 8), "\x1b[0m\x1b[2J");
    // A cell the game screen leaves blank is black again, not blue.
    EXPECT_EQ(door.screen.cell(0, 23).bg, 0);
    EXPECT_EQ(door.screen.cell(79, 23).bg, 0);

    // Every other redraw keeps its bytes: after the highscore list the
    // game screen begins with the clear, as before.
    ASSERT_TRUE(door.press("h", "Schritte  "));
    door.drain(200);
    before = door.received.size();
    door.send(" ");
    ASSERT_TRUE(door.wait_until([&](const VtermScreen& s) {
        return door.received.find("\x1b[2J", before) != std::string::npos &&
               s.text().find("ME") != std::string::npos;
    }));
    EXPECT_EQ(door.received.find("\x1b[2J", before), before) << "no reset ahead of the clear";
}

}  // namespace
