// Runs a program as a real subprocess: arguments, environment, working
// directory and extra inherited descriptors; its exit code with a time-out.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

struct SpawnOptions {
    std::vector<std::string> args;  // args[0] is the program's path
    std::vector<std::string> env;   // "NAME=value", added to or replacing the test's own;
                                    // "NAME" alone: removed
    std::string cwd;                // empty: the test's own
    std::vector<int> inherit_fds;   // stay open in the child under the same numbers
    int stdin_fd = -1;              // -1: /dev/null
    int stdout_fd = -1;             // -1: /dev/null
    int stderr_fd = -1;             // -1: /dev/null
    // Non-empty: the child starts a session of its own with this terminal as
    // its controlling terminal and its standard input, output and error.
    std::string controlling_tty;
    // 0 or more: the child runs as this user id, with the same number as its
    // group id and no supplementary groups (the test must run as root).
    int user = -1;
};

// Whether the test may start children as other users.
bool can_switch_users();

// The game's program as another user can start it: the build's own when
// every folder above it lets others through, else a copy (with the driver
// beside it) in a folder of /tmp that does, made once per test process.
std::string program_for_other_users();

// Starts the program; -1 when fork fails. In the child, a failed exec ends
// with exit code 127.
pid_t spawn_process(const SpawnOptions& options);

// The exit code, 128 + the signal number for a signal, or -1 when the child
// has not ended within timeout_ms (it is left running).
int wait_exit(pid_t pid, int timeout_ms);

// Ends a child that is left over and reaps it.
void kill_process(pid_t pid);

// Reads what arrives on fd until `want` has been seen (empty: until the end
// of the time-out or of the input). Returns everything read.
std::string read_until(int fd, const std::string& want, int timeout_ms);

// Reads exactly `count` bytes unless timeout_ms passes first.
std::string read_count(int fd, std::size_t count, int timeout_ms);

bool write_all(int fd, const std::string& bytes);

// Runs the program to its end with standard output and standard error each
// going to a pipe of their own (the std*_fd fields of the options are
// ignored; standard input is /dev/null). code as wait_exit gives it; a child
// still running after timeout_ms is killed.
struct CapturedRun {
    int code = -1;
    std::string out, err;
};
CapturedRun run_captured(SpawnOptions options, int timeout_ms);

