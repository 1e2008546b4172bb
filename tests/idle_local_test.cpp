// The idle limit on local runs: a caller on a pseudo-terminal door (the
// board gives the door a terminal of its own, or none) who walks away is
// ended as a remote caller is; the sysop at a console of a shell's session
// is not, unless KISTRON_IDLE_MINUTES is set. The doors run under a clock
// sped up from outside (tests/modules/fast_clock), so minutes pass in
// seconds.

#include <gtest/gtest.h>
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "support/door_session.h"
#include "support/pty.h"
#include "support/subprocess.h"

namespace {

constexpr int kSpeed = 500;
const char kTimeOutBox[] = "ONLINE-Zeit ist";

enum class Start {
    own_terminal,  // on a pseudo-terminal whose session it leads, as boards run doors
    no_terminal,   // pipes for the console, no controlling terminal
    from_a_shell,  // a shell on the terminal leads the session, as at the sysop's console
};

struct LocalDoor {
    PtyProcess pty;
    pid_t pid = -1;
    int out = -1;       // the console's copy
    int keys = -1;      // the console's keys (no_terminal)
    std::string seen;

    LocalDoor(const GameDir& dir, Start start, const std::vector<std::string>& env) {
        std::ofstream(dir.path + "/clock-speed") << kSpeed;
        SpawnOptions options;
        options.args = {KISTRON_BIN, "-nLokal"};
        if (start == Start::from_a_shell)
            options.args = {"/bin/sh", "-c", std::string(KISTRON_BIN) + " -nLokal; exit $?"};
        options.cwd = dir.path;
        options.env = {"TERM=xterm", "LANG=C.UTF-8", "XDG_RUNTIME_DIR=" + dir.path,
                       "LD_PRELOAD=" KISTRON_FAST_CLOCK,
                       "KISTRON_CLOCK_SPEED_FILE=" + dir.path + "/clock-speed"};
        const char* asan = std::getenv("ASAN_OPTIONS");
        options.env.push_back(std::string("ASAN_OPTIONS=") +
                              (asan && *asan ? std::string(asan) + ":" : "") + "verify_asan_link_order=0");
        options.env.insert(options.env.end(), env.begin(), env.end());
        if (start == Start::no_terminal) {
            int in[2], copy[2];
            if (pipe2(in, O_CLOEXEC) != 0 || pipe2(copy, O_CLOEXEC) != 0) return;
            options.stdin_fd = in[0];
            options.stdout_fd = copy[1];
            pid = spawn_process(options);
            close(in[0]);
            close(copy[1]);
            keys = in[1];
            out = copy[0];
        } else {
            pty = spawn_in_pty(options);
            pid = pty.pid;
            out = pty.master;
            keys = pty.master;
        }
    }
    ~LocalDoor() {
        if (pty.pid > 0 || pty.master >= 0) {
            close_pty(pty);
        } else {
            if (pid > 0) kill_process(pid);
            close(out);
            close(keys);
        }
    }
    bool wait_for(const std::string& text, int timeout_ms) {
        auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
        while (seen.find(text) == std::string::npos) {
            auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                            deadline - std::chrono::steady_clock::now())
                            .count();
            if (left <= 0) return false;
            pollfd p{out, POLLIN, 0};
            if (poll(&p, 1, static_cast<int>(left)) <= 0) continue;
            char buf[4096];
            ssize_t n = read(out, buf, sizeof buf);
            if (n <= 0) return false;
            seen.append(buf, static_cast<std::size_t>(n));
        }
        return true;
    }
    int exit_code(int timeout_ms) {
        // Reads on, so a full terminal never holds the door.
        wait_for("\x01never\x01", timeout_ms);
        return pty.pid > 0 ? wait_pty_exit(pty, 1000) : wait_exit(pid, 1000);
    }
};

// The door plays level 1 and is then left alone for fourteen of its
// minutes: ended with the time-out box and exit code 0 where the limit
// applies, still waiting where it does not.
TEST(IdleLocal, TheLimitEndsLocalDoorsWhoseConsoleIsNotTheSysops) {
    const struct {
        const char* name;
        Start start;
        std::vector<std::string> env;
        bool ends;
    } cases[] = {
        {"a pseudo-terminal door of its own", Start::own_terminal, {"KISTRON_IDLE_MINUTES"}, true},
        {"no terminal at all", Start::no_terminal, {"KISTRON_IDLE_MINUTES"}, true},
        {"the sysop's console", Start::from_a_shell, {"KISTRON_IDLE_MINUTES"}, false},
        {"the sysop's console, the limit set", Start::from_a_shell, {"KISTRON_IDLE_MINUTES=10"}, true},
        {"a pseudo-terminal door, switched off", Start::own_terminal, {"KISTRON_IDLE_MINUTES=0"}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        GameDir dir({kCorridorLevel});
        dir.write_scores("");
        LocalDoor door(dir, c.start, c.env);
        ASSERT_GT(door.pid, 0);
        ASSERT_TRUE(door.wait_for("Weitermachen", 5000)) << door.seen;
        write_all(door.keys, "1");
        ASSERT_TRUE(door.wait_for("Ebene", 5000));
        bool boxed = door.wait_for(kTimeOutBox, 14 * 60000 / kSpeed);
        EXPECT_EQ(boxed, c.ends);
        if (c.ends) {
            // Nobody answers the box: it closes by itself, the run ends normally.
            EXPECT_EQ(door.exit_code(2 * 60000 / kSpeed + 3000), 0);
        } else {
            EXPECT_EQ(door.exit_code(100), -1) << "still waiting for a key";
        }
    }
}

}  // namespace
