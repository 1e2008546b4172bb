// Starting doors for visitors, the way a board starts one for a caller: the
// door runs in the door directory with its line as -p, standard input from
// /dev/null and its local copy going to /dev/null or a log.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

struct DoorSettings {
    std::string door;                // the program; empty: kistron beside this one
    std::string dir = ".";           // the doors' working directory
    std::string log;                 // the doors' standard output; empty: /dev/null
    std::vector<std::string> extra;  // passed to every door after -p
};

// Checks the settings and opens what every door needs; on a fault it names
// the path and the cause in `error` and returns false.
bool prepare_doors(DoorSettings& settings, std::string& error);

// True when the arguments for every door name the player (-n), so that no
// visitor is asked for a name.
bool doors_have_name(const DoorSettings& settings);

// Starts one door with a fresh socket pair as its line, for the player
// `name` (given last, as -n, unless empty). Returns the door's pid and our
// end of the line (close-on-exec, non-blocking), or -1 with the cause in
// `error`. With a log, `log` is the read end of the pipe that the door's
// standard output goes to (non-blocking), else -1.
pid_t start_door(const DoorSettings& settings, const std::string& name, int& line, int& log,
                 std::string& error);

// The log the doors' local copies go to, -1 without one.
int door_log_fd();

// One door that has ended: its pid and how, as "exited with code 2" or
// "ended by signal 9".
struct DoorEnd {
    pid_t pid;
    std::string how;
};

// Collects every door that has ended, without waiting.
std::vector<DoorEnd> reap_doors();
