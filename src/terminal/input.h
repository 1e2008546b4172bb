// Key sources: the reader thread's two readers, the key handover, the drop of
// type-ahead and the caller's line input.
#pragma once

#include <cstdint>

[[noreturn]] void keyboard_reader();
[[noreturn]] void remote_reader();

// Drops an announced key and whatever is typed ahead behind it.
void flush_input();

// The caller's line input with echo and backspace; the buffer holds max + 2
// bytes. Returns the count of bytes stored before the terminator. When the
// line is not finished by `deadline` (seconds since 1970; 0: no deadline),
// the process ends as for a lost line.
int16_t read_remote_line(char* buffer, int16_t max, uint32_t deadline = 0);
