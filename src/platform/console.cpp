#include "platform/console.h"

#include <clocale>
#include <cstdio>
#include <cstring>
#include <langinfo.h>
#include <unistd.h>

#include "platform/cp437.h"

ConsoleSink console_sink = console_write_byte;

namespace {
bool utf8_terminal = false;
}

void console_init() {
    if (!isatty(STDOUT_FILENO)) return;
    // Each byte must reach the screen at once: the screen is drawn with
    // cursor positioning and few line ends.
    std::setvbuf(stdout, nullptr, _IONBF, 0);
    std::setlocale(LC_CTYPE, "");
    utf8_terminal = std::strcmp(nl_langinfo(CODESET), "UTF-8") == 0;
    std::setlocale(LC_CTYPE, "C");
}

void console_write_byte(uint8_t byte) {
    if (!utf8_terminal) {
        std::fputc(byte, stdout);
        return;
    }
    char out[4];
    int n = cp437::to_utf8(byte, out);
    std::fwrite(out, 1, static_cast<std::size_t>(n), stdout);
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
    return c != EOF || n > 0;
}

void console_flush() { std::fflush(stdout); }
