// The local console's input side: keys as the console delivers them, read
// without echo. Only the reader thread reads keys, except flush_input while
// the reader is parked.
#pragma once

#include <cstdint>

// Puts a terminal on standard input into raw mode (no echo, no line
// editing, Enter as 13; output processing left as it is) until the process
// ends. The original settings come back on every way out, signals included.
void console_enter_raw();

// One code, waiting as long as it takes: a character code, or 0 or 224 and
// then, on the next call, a scan code. When the console is gone (end of
// input, a closed terminal) the process ends as for a dropped line.
uint8_t console_read_key();

// true when a key is waiting: decoded, read but not yet decoded, or
// readable from the terminal.
bool console_key_waiting();

// Whether the console may be the sysop's own: the program has a controlling
// terminal and was started inside a session it does not lead, as from a
// shell. A board that runs a door on a pseudo-terminal of its own makes the
// door lead the terminal's session (or gives it none at all), so its
// caller's console is not the sysop's.
bool console_may_be_sysops();
