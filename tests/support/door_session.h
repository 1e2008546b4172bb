// The built program as a door for a caller on a real loopback TCP
// connection (door_line.h): the test is the caller, the program gets the
// accepted socket as its -p handle, and what the caller receives is rendered
// on a terminal emulator.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "support/door_line.h"
#include "support/subprocess.h"
#include "support/temp_dir.h"
#include "support/vterm_screen.h"

// Small levels for playing through the game. The corridor: the worker at
// (1, 1), a box at (3, 1), the goal at (5, 1), solved by a step and two
// pushes to the right. The other is solved by one push to the right.
extern const char* const kCorridorLevel;
extern const char* const kOnePushLevel;

// How long a session waits for what a door should show or do before it
// calls the door hung: a bound for a hang, generous for a sanitizer build on
// a busy machine; a door that answers ends the wait at once.
constexpr int kPatienceMs = 20000;

struct DoorSession {
    DoorLine line;
    pid_t& pid = line.pid;
    int& caller = line.caller;             // the caller's end of the connection
    std::string& received = line.received;  // every byte the caller received
    VtermScreen screen;                    // what the caller sees
    std::string clock_speed_file;
    TempDir logs;  // the program's standard error goes to a file here

    // Starts the program in `dir` with "-p<fd>" followed by `args`. With
    // fast_clock, tests/modules/fast_clock is preloaded into it, so that
    // speed_up_clock can make its wall clock and timer run faster; the
    // program itself knows nothing of it. `env` ("NAME=value", or "NAME" to
    // remove one) is added to the program's environment. The program's local
    // copy (standard output) goes to `console_fd`, or to /dev/null for -1.
    DoorSession(const GameDir& dir, const std::vector<std::string>& args, bool fast_clock = false,
                const std::vector<std::string>& env = {}, int console_fd = -1);
    // From now on the program's clock runs `speed` times as fast.
    void speed_up_clock(int speed);
    ~DoorSession();

    void send(const std::string& bytes);
    // Reads until the caller's screen shows `text` somewhere; false on time-out.
    bool wait_for(const std::string& text, int timeout_ms = kPatienceMs);
    // Reads until `done` holds for the caller's screen; false on time-out.
    bool wait_until(const std::function<bool(const VtermScreen&)>& done, int timeout_ms = kPatienceMs);
    // Reads whatever arrives within `ms`.
    void drain(int ms = 100);
    // Sends bytes, then waits until the screen shows `text`.
    bool press(const std::string& keys, const std::string& text, int timeout_ms = kPatienceMs);
    // Sends the key that opens a level with a time limit of `minutes`, then
    // waits until the level shows the time left. That is minutes + 1 while
    // the level is drawn within the second the door started in, and one
    // less once the clock has passed it, as it may on a busy machine.
    bool open_timed_level(const std::string& key, int minutes, int timeout_ms = kPatienceMs);
    void hang_up();
    // The exit code, reading on until the program ends (-1 on time-out).
    int wait_exit_code(int timeout_ms = kPatienceMs);
    // What the program wrote on standard error so far: the sysop's lines.
    std::string sysop_log() const;
};
