// The game on a local terminal: the built program on a pseudo-terminal of
// its own, as a player at the console meets it, from the name prompt to a
// solved level. The screens are rendered on a terminal emulator.

#include <gtest/gtest.h>
#include <poll.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <string>

#include "support/door_session.h"
#include "support/pty.h"
#include "support/vterm_screen.h"

namespace {

const char* const kCorridor = kCorridorLevel;

struct LocalGame {
    PtyProcess pty;
    // The local copy homes the cursor after a clear itself.
    VtermScreen screen{80, 24, false};

    explicit LocalGame(const GameDir& dir) {
        SpawnOptions options;
        options.args = {KISTRON_BIN};
        options.cwd = dir.path;
        options.env = {"TERM=xterm", "LANG=C.UTF-8", "LC_ALL=C.UTF-8", "XDG_RUNTIME_DIR=" + dir.path};
        pty = spawn_in_pty(options);
    }
    ~LocalGame() { close_pty(pty); }

    bool wait_for(const std::string& text, int timeout_ms = kPatienceMs) {
        return wait_for_text(pty, screen, text, timeout_ms);
    }
    // Reads until the program has been quiet for a moment: the screen is
    // complete, not just begun.
    void settle() {
        for (;;) {
            pollfd p{pty.master, POLLIN, 0};
            if (poll(&p, 1, 200) <= 0) return;
            char buf[4096];
            ssize_t n = read(pty.master, buf, sizeof buf);
            if (n <= 0) return;
            screen.feed_utf8(std::string_view(buf, static_cast<std::size_t>(n)));
        }
    }
    bool press(const std::string& keys, const std::string& text) {
        write_all(pty.master, keys);
        return wait_for(text);
    }
};

TEST(GameLocal, FromTheNamePromptToASolvedLevel) {
    GameDir dir({kCorridor, kCorridor});
    LocalGame game(dir);
    ASSERT_GT(game.pty.pid, 0);
    ASSERT_TRUE(game.wait_for("Bitte Deinen Namen eingeben:"));
    ASSERT_TRUE(game.press("Lokal\r", "fehlt!!"));
    ASSERT_TRUE(game.press(" ", "Weitermachen"));
    game.settle();
    EXPECT_TRUE(matches_snapshot(game.screen, "local_title"));

    ASSERT_TRUE(game.press("1", "Meldungen"));
    // Cursor keys in both of the forms terminals send.
    ASSERT_TRUE(game.press("\x1b[C", "Schritte:   1"));
    ASSERT_TRUE(game.press("\x1bOC", "Schritte:   2"));
    game.settle();
    EXPECT_TRUE(matches_snapshot(game.screen, "local_game"));
    ASSERT_TRUE(game.press("\x1b[C", "Gratulation !!"));
    game.settle();
    EXPECT_TRUE(matches_snapshot(game.screen, "local_solved"));
    EXPECT_EQ(dir.scores(), "Lokal,1,2\r\n");

    ASSERT_TRUE(game.press("\r", "Ebene:   2"));
    ASSERT_TRUE(game.press("x", "schon aufh"));
    write_all(game.pty.master, "j");
    EXPECT_EQ(wait_pty_exit(game.pty, 5000), 0);

    // The terminal is as the player left it.
    termios after{};
    ASSERT_TRUE(pty_settings(game.pty, &after));
    EXPECT_EQ(after.c_lflag, game.pty.initial.c_lflag);
    EXPECT_EQ(after.c_iflag, game.pty.initial.c_iflag);
    EXPECT_EQ(after.c_oflag, game.pty.initial.c_oflag);
}

// A board that runs the door on a pseudo-terminal hangs up with SIGHUP: the
// terminal is put back and the level already solved stays in the file. A
// SIGINT sent from outside ends the game the same way.
TEST(GameLocal, SignalsEndTheGameWithTheTerminalPutBack) {
    for (int sig : {SIGHUP, SIGTERM, SIGINT}) {
        GameDir dir({kCorridor, kCorridor});
        LocalGame game(dir);
        ASSERT_TRUE(game.wait_for("Bitte Deinen Namen eingeben:"));
        ASSERT_TRUE(game.press("Sig\r", "fehlt!!"));
        ASSERT_TRUE(game.press(" ", "Weitermachen"));
        ASSERT_TRUE(game.press("1", "Meldungen"));
        ASSERT_TRUE(game.press("666", "Gratulation !!"));
        kill(game.pty.pid, sig);
        EXPECT_EQ(wait_pty_exit(game.pty, 5000), 2) << "signal " << sig;
        termios after{};
        ASSERT_TRUE(pty_settings(game.pty, &after));
        EXPECT_EQ(after.c_lflag, game.pty.initial.c_lflag) << "signal " << sig;
        EXPECT_EQ(dir.scores(), "Sig,1,2\r\n");
    }
}

// Ctrl+C typed at the console is a key like any other: in play the game
// answers it as an unknown key and goes on.
TEST(GameLocal, CtrlCIsAKeyInPlay) {
    GameDir dir({kCorridor, kCorridor});
    dir.write_scores("");
    LocalGame game(dir);
    ASSERT_TRUE(game.wait_for("Bitte Deinen Namen eingeben:"));
    ASSERT_TRUE(game.press("Strg\r", "Weitermachen"));
    ASSERT_TRUE(game.press("1", "Meldungen"));
    ASSERT_TRUE(game.press("\x03", "H\u00c4 ??"));
    ASSERT_TRUE(game.press("6", "Schritte:   1"));
    EXPECT_EQ(game.screen.text().find("H\u00c4 ??"), std::string::npos) << "the note stays";
    ASSERT_TRUE(game.press("x", "schon aufh"));
    write_all(game.pty.master, "j");
    EXPECT_EQ(wait_pty_exit(game.pty, 5000), 0);
}

// Write calls the program has made so far, all its threads together.
long long write_calls(pid_t pid) {
    std::ifstream io("/proc/" + std::to_string(pid) + "/io");
    std::string field;
    long long value = -1;
    while (io >> field >> value)
        if (field == "syscw:") return value;
    return -1;
}

// On a terminal the local copy is held while a screen is drawn and leaves
// when the program waits: one write per screen, never one per byte, and
// nothing left behind when the program ends through its error screen.
TEST(GameLocal, TheLocalCopyLeavesWholeWhenTheProgramWaits) {
    {
        GameDir dir({kCorridor, kCorridor});
        dir.write_scores("");
        LocalGame game(dir);
        ASSERT_TRUE(game.wait_for("Bitte Deinen Namen eingeben:"));
        ASSERT_TRUE(game.press("Schreib\r", "Weitermachen"));
        ASSERT_TRUE(game.press("1", "Meldungen"));
        game.settle();
        const struct {
            const char* key;
            const char* shown;
        } screens[] = {{"\x12", "Meldungen"}, {"6", "Schritte:   1"}, {"h", "Highscore"}};
        for (const auto& s : screens) {
            SCOPED_TRACE(s.key);
            long long before = write_calls(game.pty.pid);
            ASSERT_GE(before, 0);
            ASSERT_TRUE(game.press(s.key, s.shown));
            game.settle();
            EXPECT_LE(write_calls(game.pty.pid) - before, 2);
        }
    }
    {
        GameDir dir({kCorridor}, 2);  // level 1 is missing
        dir.write_scores("");
        LocalGame game(dir);
        ASSERT_TRUE(game.wait_for("Bitte Deinen Namen eingeben:"));
        ASSERT_TRUE(game.press("Fehlt\r", "Weitermachen"));
        ASSERT_TRUE(game.press("1", "Der Level fehlt"));
        write_all(game.pty.master, " ");
        EXPECT_EQ(wait_pty_exit(game.pty, 5000), 4);
        game.settle();
        EXPECT_NE(game.screen.text().find("FEHLER:"), std::string::npos) << game.screen.text();
    }
}

}  // namespace
