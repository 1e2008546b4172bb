// The whole game as a caller meets it: the built program started as a door
// on a real loopback TCP connection, its screens read on a terminal emulator.

#include <gtest/gtest.h>

#include <random>

#include "support/door_session.h"

namespace {

const char* const kCorridor = kCorridorLevel;
const char* const kOnePush = kOnePushLevel;

const std::string kRight = "\x1b[C";
const std::string kUp = "\x1b[A";

// The corridor is 7 x 4 cells, so its board stands at column 14, row 8.
int worker_column(const VtermScreen& s) {
    for (int x = 14; x < 40; x += 2)
        if (s.text_at(x, 9, 2) == "ME") return (x - 14) / 2;
    return -1;
}

// Waits until the worker stands in board column x (and no box is open).
bool worker_reaches(DoorSession& door, int x) {
    return door.wait_until([x](const VtermScreen& s) {
        return worker_column(s) == x && s.text().find("\xE2\x94\x8C\xE2\x94\x80\xE2\x94\x80\xE2\x94\x80\xE2\x94\x80\xE2\x94\x80\xE2\x94\x80") == std::string::npos;
    });
}

TEST(GameRemote, ATourOfEveryCommand) {
    GameDir dir({kCorridor, kOnePush});
    DoorSession door(dir, {"-nTester"});
    ASSERT_GT(door.pid, 0);

    // No highscore file yet: the notice waits for the space bar only.
    ASSERT_TRUE(door.wait_for("Highscore-Liste <KISTRON.SCR> fehlt!!"));
    ASSERT_TRUE(door.press("x", "fehlt!!"));
    ASSERT_TRUE(door.press(" ", "Weitermachen"));

    // Title menu: the instructions, both pages, and a refused restart at 1.
    ASSERT_TRUE(door.press("i", "Das Ziel des Spiels ist"));
    ASSERT_TRUE(door.press(" ", "So, das war's"));
    ASSERT_TRUE(door.press(" ", "Weitermachen"));
    ASSERT_TRUE(door.press("2", "bei Ebene 1 beginnen ?"));
    ASSERT_TRUE(door.press("n", "Weitermachen"));

    door.send("1");
    EXPECT_TRUE(worker_reaches(door, 1));

    // A bump into the wall counts and says BOING.
    ASSERT_TRUE(door.press(kUp, "BOING"));
    ASSERT_TRUE(door.wait_for("Schritte:   1"));
    ASSERT_TRUE(door.press(kRight, "Schritte:   2"));
    EXPECT_EQ(worker_column(door.screen), 2);
    EXPECT_EQ(door.screen.text().find("BOING"), std::string::npos);

    // Undo twice: back, then forward again; neither counts a step.
    door.send("u");
    EXPECT_TRUE(worker_reaches(door, 1));
    door.send("u");
    EXPECT_TRUE(worker_reaches(door, 2));
    EXPECT_TRUE(door.wait_for("Schritte:   2"));

    // A blocked move leaves the undo copy alone: U after it takes back the
    // last real move.
    ASSERT_TRUE(door.press(kUp, "Schritte:   3"));
    door.send("u");
    EXPECT_TRUE(worker_reaches(door, 1));
    door.send("u");
    EXPECT_TRUE(worker_reaches(door, 2));

    // Restart refused, then confirmed; the steps stay.
    ASSERT_TRUE(door.press("r", "Vorne starten ?"));
    door.send("n");
    EXPECT_TRUE(worker_reaches(door, 2));
    ASSERT_TRUE(door.press("r", "Vorne starten ?"));
    door.send("j");
    EXPECT_TRUE(worker_reaches(door, 1));
    EXPECT_TRUE(door.wait_for("Schritte:   3"));

    // The highscore list, a key without a meaning, a refused quit.
    ASSERT_TRUE(door.press("h", "Tester"));
    ASSERT_TRUE(door.wait_for("Schritte  "));
    ASSERT_TRUE(door.press(" ", "Meldungen"));
    ASSERT_TRUE(door.press("z", "H\xC3\x84 ??"));
    ASSERT_TRUE(door.press("x", "schon aufh\xC3\xB6ren ?"));
    ASSERT_TRUE(door.press("n", "Meldungen"));

    // Solve: a step and two pushes; the solving push is not counted.
    door.send(kRight + kRight);
    ASSERT_TRUE(door.wait_for("Schritte:   5"));
    ASSERT_TRUE(door.press(kRight, "Gratulation !!"));
    EXPECT_EQ(dir.scores(), "Tester,1,5\r\n");
    ASSERT_TRUE(door.press("o", "Ebene:   2"));

    ASSERT_TRUE(door.press("x", "schon aufh\xC3\xB6ren ?"));
    door.send("j");
    EXPECT_EQ(door.wait_exit_code(), 0);
    EXPECT_EQ(dir.scores(), "Tester,1,5\r\n");
}

TEST(GameRemote, AReturningPlayerContinuesAndAMissingLevelIsErrorFour) {
    GameDir dir({kCorridor, kOnePush});
    dir.write_scores("Anna,5,900\r\nTester,1,4\r\n");
    DoorSession door(dir, {"-nTester"});
    ASSERT_TRUE(door.wait_for("Weitermachen"));
    EXPECT_TRUE(door.wait_for("Anna"));
    ASSERT_TRUE(door.press("1", "Ebene:   2"));
    EXPECT_TRUE(door.wait_for("Schritte:   4"));
    ASSERT_TRUE(door.press(kRight, "Gratulation !!"));
    // The solved level is in the file before anything else can go wrong.
    EXPECT_EQ(dir.scores(), "Anna,5,900\r\nTester,2,4\r\n");
    ASSERT_TRUE(door.press("o", "SYSOP ERROR: Der Level fehlt !!"));
    door.send("o");
    door.drain(200);
    EXPECT_EQ(door.wait_exit_code(200), -1) << "only the space bar goes on";
    door.send(" ");
    EXPECT_EQ(door.wait_exit_code(), 4);
    EXPECT_EQ(dir.scores(), "Anna,5,900\r\nTester,2,4\r\n");
}

TEST(GameRemote, SolvingTheLastLevelMarksTheEntry) {
    GameDir dir({kOnePush}, 50);
    dir.write_scores("Tester,49,100\r\nBert,3,10\r\n");
    DoorSession door(dir, {"-nTester"});
    ASSERT_TRUE(door.wait_for("Weitermachen"));
    ASSERT_TRUE(door.press("1", "Ebene:  50"));
    ASSERT_TRUE(door.press(kRight, "Gratulation !!"));
    // The box's 27-column field cuts the second line.
    ASSERT_TRUE(door.press("o", "Gratulation !!!"));
    ASSERT_TRUE(door.wait_for("Du hast alle Ebenen geschaf "));
    door.send("o");
    EXPECT_EQ(door.wait_exit_code(), 0);
    EXPECT_EQ(dir.scores(), " !! Tester,50,100\r\nBert,3,10\r\n");
}

TEST(GameRemote, LeavingFromTheTitleWritesNothing) {
    GameDir dir({kCorridor});
    DoorSession door(dir, {"-nNeu"});
    ASSERT_TRUE(door.wait_for("fehlt!!"));
    ASSERT_TRUE(door.press(" ", "Weitermachen"));
    door.send("x");
    EXPECT_EQ(door.wait_exit_code(), 0);
    EXPECT_EQ(dir.scores(), "<missing>");
}

TEST(GameRemote, ANameTypedAtThePrompt) {
    GameDir dir({kOnePush});
    DoorSession door(dir, {});
    ASSERT_TRUE(door.wait_for("Bitte Deinen Namen eingeben:"));
    // Enter alone asks again; backspace and DEL both rub out.
    door.send("\r");
    door.drain(200);
    door.send("Hanx\x7fs Y\bMeier\r");
    ASSERT_TRUE(door.wait_for("fehlt!!"));
    ASSERT_TRUE(door.press(" ", "Hans Meier !!"));
    ASSERT_TRUE(door.press("1", "Spieler: Hans Meier"));
    ASSERT_TRUE(door.press(kRight, "Gratulation !!"));
    EXPECT_EQ(dir.scores(), "Hans Meier,1,0\r\n");
}

// A name as long as the line input takes: 99 characters are kept, and the
// list stores as many as an entry holds.
TEST(GameRemote, ALongNameTypedAtThePrompt) {
    GameDir dir({kOnePush});
    DoorSession door(dir, {});
    ASSERT_TRUE(door.wait_for("Bitte Deinen Namen eingeben:"));
    door.send(std::string(120, 'a') + "\r");
    ASSERT_TRUE(door.wait_for("fehlt!!"));
    ASSERT_TRUE(door.press(" ", "Weitermachen"));
    ASSERT_TRUE(door.press("1", "Spieler: " + std::string(20, 'a')));
    ASSERT_TRUE(door.press(kRight, "Gratulation !!"));
    EXPECT_EQ(dir.scores(), std::string(69, 'a') + ",1,0\r\n");
}

// The caller speaks telnet: negotiations, a window size, Enter as CR NUL and
// CR LF, and IAC IAC for a byte 255.
TEST(GameRemote, ATelnetCaller) {
    const std::string iac = "\xff";
    GameDir dir({kCorridor, kOnePush});
    DoorSession door(dir, {});
    door.send(iac + "\xfb\x1f" + iac + "\xfa\x1f" + std::string("\x00\x50\x00\x18", 4) + iac + "\xf0" +
              iac + "\xfd\x01" + iac + "\xfb\x03");
    ASSERT_TRUE(door.wait_for("Bitte Deinen Namen eingeben:"));
    door.send(std::string("Tel\r\0", 5));
    ASSERT_TRUE(door.wait_for("fehlt!!"));
    ASSERT_TRUE(door.press(" ", "Tel !!"));
    ASSERT_TRUE(door.press("1", "Meldungen"));
    // A byte 255 without a time-out means nothing: no "HÄ ??".
    door.send(iac + iac);
    door.drain(300);
    EXPECT_EQ(door.screen.text().find("H\xC3\x84 ??"), std::string::npos);
    // Enter as CR LF answers the quit box with "Nein", and no stray LF follows.
    ASSERT_TRUE(door.press("x", "schon aufh\xC3\xB6ren ?"));
    door.send("\r\n");
    EXPECT_TRUE(door.wait_until(
        [](const VtermScreen& s) { return s.text().find("schon aufh") == std::string::npos; }));
    door.drain(300);
    EXPECT_EQ(door.screen.text().find("H\xC3\x84 ??"), std::string::npos);
    // A window-size report in the middle of play changes nothing.
    door.send(iac + "\xfa\x1f" + std::string("\x00\x84\x00\x2b", 4) + iac + "\xf0");
    door.send("6" + kRight);
    ASSERT_TRUE(door.press("6", "Gratulation !!"));
    EXPECT_EQ(dir.scores(), "Tel,1,2\r\n");
    ASSERT_TRUE(door.press("o", "Ebene:   2"));
    ASSERT_TRUE(door.press("x", "schon aufh\xC3\xB6ren ?"));
    door.send("j");
    EXPECT_EQ(door.wait_exit_code(), 0);
}

// A hang-up at any moment ends the door with 1 (seen while writing) or 2
// (seen while waiting for a key), and a level whose congratulation the
// caller saw is in the file.
TEST(GameRemote, HangUpAtRandomMoments) {
    std::mt19937 random(20261222);
    for (int round = 0; round < 12; ++round) {
        GameDir dir({kCorridor, kOnePush});
        dir.write_scores("Anna,5,900\r\n");
        DoorSession door(dir, {"-nTester"});
        ASSERT_TRUE(door.wait_for("Weitermachen"));
        const std::string script = "1" + kRight + kRight + kRight + "o" + "h" + " " + kRight + "o";
        std::size_t cut = random() % (script.size() + 1);
        door.send(script.substr(0, cut));
        door.drain(static_cast<int>(random() % 120));
        bool congratulated = door.received.find("Gratulation") != std::string::npos;
        door.hang_up();
        int code = door.wait_exit_code();
        EXPECT_TRUE(code == 1 || code == 2) << "round " << round << " exit " << code;
        std::string scores = dir.scores();
        if (congratulated) {
            EXPECT_NE(scores.find("Tester,"), std::string::npos) << "round " << round;
        }
        EXPECT_EQ(scores.rfind("Anna,5,900\r\n", 0), 0u) << scores;
    }
}

// With two minutes left, the clock ends the game at its first tick after
// the limit; the box is acknowledged and the game ends normally. Once the
// game screen is up, the door's clock runs twenty times as fast, so the two
// minutes pass in six seconds.
TEST(GameRemote, TheTimeLimitEndsPlay) {
    constexpr int kClockSpeed = 20;
    GameDir dir({kCorridor});
    DoorSession door(dir, {"-nTester", "-r2"}, true);
    ASSERT_TRUE(door.wait_for("fehlt!!"));
    ASSERT_TRUE(door.press(" ", "Weitermachen"));
    ASSERT_TRUE(door.open_timed_level("1", 2));
    door.speed_up_clock(kClockSpeed);
    ASSERT_TRUE(door.wait_for("Deine ONLINE-Zeit ist", 150000 / kClockSpeed * 2));
    door.send("o");
    EXPECT_EQ(door.wait_exit_code(), 0);
    EXPECT_EQ(dir.scores(), "<missing>");
}

}  // namespace
