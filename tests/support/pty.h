// Runs a program on a pseudo-terminal of its own, as a player at a local
// terminal would: the terminal is its standard input, output and error and
// its controlling terminal.
#pragma once

#include <sys/types.h>
#include <termios.h>

#include <string>

#include "support/subprocess.h"

class VtermScreen;

struct PtyProcess {
    pid_t pid = -1;
    int master = -1;  // what the program writes comes out here; keys go in here
    int slave = -1;   // kept open by the test, so the terminal's settings stay readable
    termios initial{};  // the terminal's settings before the program started
};

// Starts the program on a new 80 x 24 terminal. The std*_fd fields of the
// options are ignored. pid is -1 on failure.
PtyProcess spawn_in_pty(const SpawnOptions& options, int columns = 80, int rows = 24);

// The terminal's current settings as the program sees them.
bool pty_settings(const PtyProcess& pty, termios* settings);

// wait_exit for the program on the terminal; once it has ended, pid is -1.
int wait_pty_exit(PtyProcess& pty, int timeout_ms);

// Types `key` every 50 ms until the program ends: a key that comes while the
// program drops type-ahead at its start is lost, as it should be.
int press_until_exit(PtyProcess& pty, const std::string& key, int timeout_ms);

// Feeds what the program draws into `screen` (as UTF-8) until `text` stands
// on it; false at the timeout or when the program hangs up.
bool wait_for_text(PtyProcess& pty, VtermScreen& screen, const std::string& text, int timeout_ms);

// Closes both sides (a hang-up for the program) and reaps a child left over.
void close_pty(PtyProcess& pty);
