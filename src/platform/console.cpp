#include "platform/console.h"

#include <cstdio>
#include <unistd.h>

#include "platform/charset.h"
#include "platform/cp437.h"

ConsoleSink console_sink = console_write_byte;

namespace {

// How the local copy is written, decided once by console_init.
struct ConsoleState {
    bool terminal = false;  // standard output is a terminal
    bool utf8 = false;      // ... whose locale speaks UTF-8
    int clear_matched = 0;  // bytes of ESC [ 2 J seen so far
};

ConsoleState console;

constexpr char kClear[] = "\x1b[2J";

// The screens rely on a clear that also homes the cursor, as the callers'
// terminals do; today's local terminals leave the cursor where it stood.
void home_after_clear(uint8_t byte) {
    if (static_cast<char>(byte) == kClear[console.clear_matched]) {
        if (++console.clear_matched == 4) {
            console.clear_matched = 0;
            std::fputs("\x1b[H", stdout);
        }
    } else {
        console.clear_matched = byte == 27 ? 1 : 0;
    }
}

}  // namespace

void console_init() {
    console.terminal = isatty(STDOUT_FILENO) != 0;
    // KISTRON_CHARSET holds wherever the copy goes; the locale only speaks
    // for a terminal.
    console.utf8 = console_charset_set() ? console_speaks_utf8()
                                         : console.terminal && console_speaks_utf8();
    if (!console.terminal) return;
    // Held in full, never by lines: the screen is drawn with cursor
    // positioning and few line ends, and leaves at each console_show. The
    // buffer holds the largest screen in UTF-8.
    static char held[64 * 1024];
    std::setvbuf(stdout, held, _IOFBF, sizeof held);
}

void console_write_byte(uint8_t byte) {
    if (console.utf8) {
        char out[4];
        int n = cp437::to_utf8(byte, out);
        std::fwrite(out, 1, static_cast<std::size_t>(n), stdout);
    } else {
        std::fputc(byte, stdout);
    }
    if (console.terminal) home_after_clear(byte);
}

void console_print(const char* text) {
    for (; *text; ++text) console_sink(static_cast<uint8_t>(*text));
}

bool console_read_line(char* buffer, std::size_t size) {
    std::size_t n = 0;
    int c;
    while ((c = std::fgetc(stdin)) != EOF && c != '\n')
        if (n + 1 < size) buffer[n++] = static_cast<char>(c);
    buffer[n] = 0;
    if (n > 0 && buffer[n - 1] == '\r') buffer[--n] = 0;
    // The game keeps names in CP437, as callers type them.
    if (console.utf8) cp437::utf8_to_cp437(buffer);
    return c != EOF || n > 0;
}

void console_flush() { std::fflush(stdout); }

void console_show() {
    if (console.terminal) std::fflush(stdout);
}
