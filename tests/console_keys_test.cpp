// Local keys through a real pseudo-terminal: the console reader in raw mode,
// the key wait's decoding, the terminal put back on every way out.
#include <gtest/gtest.h>
#include <pty.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "run/run_state.h"
#include "support/capture.h"
#include "support/pty.h"
#include "support/subprocess.h"
#include "support/temp_dir.h"
#include "terminal/keywait.h"

namespace {

class ConsoleKeys : public ::testing::Test {
protected:
    TempDir temp;
    std::string dir = temp.path();
};

// A child whose standard input is the terminal's slave side runs the real
// start_input and wait_key and reports every KeyCode on a pipe. Returns the
// child's pid; keys are typed on master.
pid_t start_key_child(const PtyProcess& pty, int report, const std::string& dir) {
    pid_t pid = fork();
    if (pid != 0) return pid;
    // Only the test may hold the master: its close is the hang-up.
    close(pty.master);
    int slave = pty.slave;
    dup2(slave, STDIN_FILENO);
    setenv("XDG_RUNTIME_DIR", dir.c_str(), 1);
    this_run.remote = 0;
    start_capture();
    start_input();
    uint16_t ready = 0xFFFF;
    (void)!write(report, &ready, sizeof ready);
    for (;;) {
        uint16_t key = wait_key();
        (void)!write(report, &key, sizeof key);
    }
}

std::vector<uint16_t> read_keys(int fd, std::size_t count) {
    std::string bytes = read_count(fd, count * 2, 10000);
    std::vector<uint16_t> keys(bytes.size() / 2);
    for (std::size_t i = 0; i < keys.size(); ++i)
        keys[i] = static_cast<uint16_t>(static_cast<uint8_t>(bytes[2 * i]) |
                                        static_cast<uint8_t>(bytes[2 * i + 1]) << 8);
    return keys;
}

TEST_F(ConsoleKeys, TerminalSequencesBecomeKeyCodes) {
    PtyProcess pty;
    ASSERT_EQ(openpty(&pty.master, &pty.slave, nullptr, nullptr, nullptr), 0);
    int report[2];
    ASSERT_EQ(pipe(report), 0);
    pid_t child = start_key_child(pty, report[1], dir);
    ASSERT_EQ(read_keys(report[0], 1), std::vector<uint16_t>{0xFFFF});

    struct Case {
        const char* name;
        std::string typed;
        uint16_t key;
    };
    const Case cases[] = {
        {"up", "\x1b[A", '8'},    {"up ss3", "\x1bOA", '8'},  {"down", "\x1b[B", '2'},
        {"down ss3", "\x1bOB", '2'}, {"right", "\x1b[C", '6'}, {"right ss3", "\x1bOC", '6'},
        {"left", "\x1b[D", '4'},  {"left ss3", "\x1bOD", '4'}, {"f1", "\x1bOP", '?'},
        {"f1 vt", "\x1b[11~", '?'}, {"home", "\x1b[H", '?'}, {"page down", "\x1b[6~", '?'},
        {"alt+x", "\x1bx", '?'},  {"unknown", "\x1b[99x", '?'}, {"letter", "x", 'X'},
        {"enter", "\r", 13},      {"backspace", "\x7f", 8},     {"ctrl+r", "\x12", 18},
        {"space", " ", 32},       {"ctrl+c", "\x03", 3},       {"ctrl+z", "\x1a", 26},
        {"ctrl+backslash", "\x1c", 28},
    };
    std::string typed;
    for (const Case& c : cases) typed += c.typed;
    ASSERT_TRUE(write_all(pty.master, typed));
    std::vector<uint16_t> keys = read_keys(report[0], std::size(cases));
    ASSERT_EQ(keys.size(), std::size(cases));
    for (std::size_t i = 0; i < keys.size(); ++i) EXPECT_EQ(keys[i], cases[i].key) << cases[i].name;

    // The Esc key alone: nothing follows, so after a short moment it is 27.
    ASSERT_TRUE(write_all(pty.master, "\x1b"));
    EXPECT_EQ(read_keys(report[0], 1), std::vector<uint16_t>{27});

    // The terminal goes away: the reader ends the run as for a lost line.
    close_pty(pty);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 2) << status;
}

// The program on the short-time path waits for one key in raw mode.
PtyProcess start_waiting_copy(const std::string& dir) {
    SpawnOptions options;
    options.args = {KISTRON_BIN, "-r1"};
    options.env = {"XDG_RUNTIME_DIR=" + dir, "LANG=C.UTF-8"};
    options.cwd = dir;
    return spawn_in_pty(options);
}

bool same_settings(const termios& a, const termios& b) {
    return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_lflag == b.c_lflag &&
           a.c_cflag == b.c_cflag && std::equal(a.c_cc, a.c_cc + NCCS, b.c_cc);
}

TEST_F(ConsoleKeys, RawWhileWaitingAndPutBackOnEveryWayOut) {
    struct Case {
        const char* name;
        int signal;          // sent to the program, or 0
        std::string typed;   // typed until it ends, when no signal
        int exit_code;
    };
    const Case cases[] = {
        {"a key ends the wait", 0, " ", 0},
        {"ctrl+c is a key", 0, "\x03", 0},
        {"SIGINT", SIGINT, "", 2},
        {"SIGTERM", SIGTERM, "", 2},
        {"SIGHUP", SIGHUP, "", 2},
    };
    for (const Case& c : cases) {
        PtyProcess pty = start_waiting_copy(dir);
        ASSERT_GT(pty.pid, 0);
        // Raw from start_input on: no echo, no line editing, output as it was.
        termios now{};
        bool raw = false;
        for (int i = 0; i < 5000 && !raw; ++i) {
            ASSERT_TRUE(pty_settings(pty, &now));
            raw = !(now.c_lflag & (ECHO | ICANON));
            if (!raw) usleep(1000);
        }
        ASSERT_TRUE(raw) << c.name;
        EXPECT_EQ(now.c_oflag, pty.initial.c_oflag) << c.name;
        int code;
        if (c.signal) {
            kill(pty.pid, c.signal);
            code = wait_pty_exit(pty, 10000);
        } else {
            code = press_until_exit(pty, c.typed, 10000);
        }
        EXPECT_EQ(code, c.exit_code) << c.name;
        termios after{};
        ASSERT_TRUE(pty_settings(pty, &after));
        EXPECT_TRUE(same_settings(after, pty.initial)) << c.name << ": terminal not put back";
        close_pty(pty);
    }
}

TEST_F(ConsoleKeys, AConsoleThatIsGoneEndsWithCode2) {
    // Standard input at its end from the start: the reader must end the
    // run, not spin on it.
    SpawnOptions options;
    options.args = {KISTRON_BIN, "-r1"};
    options.env = {"XDG_RUNTIME_DIR=" + dir};
    options.cwd = dir;
    pid_t pid = spawn_process(options);
    EXPECT_EQ(wait_exit(pid, 10000), 2);

    // A terminal hung up while the program waits for a key.
    PtyProcess pty = start_waiting_copy(dir);
    read_until(pty.master, "Leertaste", 10000);
    close(pty.master);
    pty.master = -1;
    EXPECT_EQ(wait_pty_exit(pty, 10000), 2);
    close_pty(pty);
}

}  // namespace
