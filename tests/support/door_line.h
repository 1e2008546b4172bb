// The program started as a board starts a door, for the tests and the
// benchmarks alike: a private door directory, the door on a real loopback
// TCP connection (its end as -p) or on a pseudo-terminal, and the caller's
// end of the line read with a deadline. The tests' DoorSession adds the
// terminal emulator on top (door_session.h); the benchmarks read the bytes.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "support/temp_dir.h"

// A private door directory: levels given as text, an optional highscore file.
struct GameDir {
    TempDir temp;
    std::string path = temp.path();
    explicit GameDir(const std::vector<std::string>& levels, int first_level = 1);
    void put_level(int number, const std::string& text) const;
    void write_scores(const std::string& bytes) const;
    // The highscore file's bytes; "<missing>" when there is none.
    std::string scores() const;
};

// A connected pair over loopback TCP: the door's end and the caller's end.
bool tcp_pair(int& door, int& caller);

// A port on 127.0.0.1 that was free a moment ago, for a server of the
// system's own (sshd, inetd) that cannot be told to take any.
int free_loopback_port();

// The program the doors run: this build's, or the one KISTRON_BENCH_DOOR
// names (to set another build beside this one).
const char* door_program();

// How the door is started. On a socket it gets "-p<fd>" and then `args`;
// on a pseudo-terminal (80 x 25, CP437 byte for byte) the terminal is its
// controlling terminal, standard input and output, and it gets `args` alone.
struct DoorStart {
    explicit DoorStart(std::string in_dir, std::vector<std::string> with_args = {})
        : dir(std::move(in_dir)), args(std::move(with_args)) {}
    std::string dir;                // its working directory, the door directory
    std::vector<std::string> args;
    std::vector<std::string> env;   // "NAME=value" added or replacing, "NAME" removed
    int stdout_fd = -1;             // its local copy; -1: /dev/null (socket only)
    int stderr_fd = -1;             // its lines for the sysop; -1: /dev/null
    bool keep_door_end = false;     // keep a descriptor of the door's end (socket only)
    bool on_pty = false;
};

// The caller's side of a running door.
struct DoorLine {
    pid_t pid = -1;
    int caller = -1;       // the caller's end: the socket, or the terminal's master side
    int door = -1;         // the door's end, when it was kept
    std::string received;  // everything the caller has read
};

// Starts the door; pid is -1 when it could not be started.
DoorLine start_door(const DoorStart& start);

// Reads what arrives until `done` holds, handing each piece read to `fed`;
// false when the time runs out or the line ends first.
bool read_door(DoorLine& line, const std::function<bool()>& done, int timeout_ms,
               const std::function<void(std::string_view)>& fed = {});
// Reads until `want` has arrived at or after `from`; false on time-out.
bool read_until(DoorLine& line, const std::string& want, std::size_t from, int timeout_ms);
// Reads until `total` bytes have arrived in all; false on time-out.
bool read_total(DoorLine& line, std::size_t total, int timeout_ms);

// Kills a door still running, reaps it and closes the caller's end.
void end_door(DoorLine& line);
