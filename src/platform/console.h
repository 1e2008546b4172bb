// The local console's output side: the local copy of the output stream and
// the console-only prints (the local name prompt, the error screen).
#pragma once

#include <cstddef>
#include <cstdint>

// Decides once how the local copy is written: on a terminal it is held
// until console_show (one write per screen instead of one per byte); to a
// file it is buffered and leaves at the end; converted to UTF-8 when
// KISTRON_CHARSET says utf8, or when it is not set and the terminal's locale
// speaks UTF-8; CP437 byte for byte otherwise.
// On a terminal a clear screen also homes the cursor, as callers' terminals do.
void console_init();

// Where the local copy goes. Tests put in their own to capture the bytes.
using ConsoleSink = void (*)(uint8_t byte);
extern ConsoleSink console_sink;

// The default sink: one byte to standard output as console_init decided.
void console_write_byte(uint8_t byte);

// A CP437 text to the console only, through the sink.
void console_print(const char* text);

// One line from standard input without its line end, at most size - 1
// bytes (the rest of a longer line is dropped). false when input has ended.
[[nodiscard]] bool console_read_line(char* buffer, std::size_t size);

void console_flush();

// The program begins to wait (for a key, a line, a pause) or to end: on a
// terminal the local copy held so far leaves now, so the local view never
// lags behind. To a file the copy stays buffered until the end.
void console_show();
