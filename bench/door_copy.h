// A copy of the door started as the board starts it, with a loopback TCP
// line: the benchmarks play the caller's end.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

struct DoorCopy {
    pid_t pid = -1;
    int caller = -1;       // the caller's end of the line (a pty's master side)
    int door = -1;         // the door's end, kept open here only when asked for
    std::string received;  // everything the caller has read
};

// The program the copies run: this build's, or the one KISTRON_BENCH_DOOR
// names (to set another build beside this one).
const char* door_program();

// A connected loopback TCP pair: `near` connected, `far` accepted.
void loopback_pair(int& near, int& far);

// A game folder in /tmp with `room` as level 1 and a one-entry highscore list.
std::string make_game_dir(const char* room);

// Starts the program in `dir` for the caller "Bench<number>". With
// keep_door_end the benchmark keeps its own descriptor of the door's end of
// the socket, to read the door's TCP figures.
DoorCopy start_copy(const std::string& dir, int number, bool keep_door_end = false);

// Starts the program in `dir` as a board starts a door on a pseudo-terminal:
// no -p, the terminal's slave side its standard input and output (80 x 25,
// CP437 byte for byte), standard error to /dev/null. `caller` is the master.
DoorCopy start_pty_copy(const std::string& dir, int number);

// Write calls the process has made so far (all threads), from /proc.
long long write_calls(pid_t pid);

// Times the process's threads have gone to sleep and been woken so far
// (their voluntary context switches, all threads together), from /proc.
long long wake_ups(pid_t pid);

// Reads until `want` has arrived at or after `from`; false on time-out.
bool read_until(DoorCopy& c, const std::string& want, std::size_t from, int timeout_ms);

// Reads until `total` bytes have arrived in all; false on time-out.
bool read_total(DoorCopy& c, std::size_t total, int timeout_ms);

void send_bytes(int fd, const std::string& bytes);

void end_copy(DoorCopy& c);

// A numeric field of /proc/<pid>/<file>, such as "VmHWM:"; -1 when absent.
long proc_field(pid_t pid, const char* file, const char* field);

// The p-quantile (0..1) of the values.
double percentile(std::vector<double> values, double p);
