#include "support/answering_terminal.h"

#include <poll.h>
#include <unistd.h>
#include <vterm.h>

#include "support/subprocess.h"

CallerTerminal::CallerTerminal(int fd_, bool answers_, bool utf8_)
    : fd(fd_), answers(answers_), utf8(utf8_) {
    thread = std::thread([this] { run(); });
}

CallerTerminal::~CallerTerminal() {
    if (thread.joinable()) thread.join();
    close(fd);
}

void CallerTerminal::finish() {
    if (thread.joinable()) thread.join();
}

void CallerTerminal::answer(const char* bytes, size_t length, void* user) {
    auto* self = static_cast<CallerTerminal*>(user);
    if (self->answers) write_all(self->fd, std::string(bytes, length));
}

void CallerTerminal::run() {
    VTerm* vt = vterm_new(24, 80);
    vterm_set_utf8(vt, utf8 ? 1 : 0);
    vterm_output_set_callback(vt, answer, this);
    VTermScreen* screen = vterm_obtain_screen(vt);
    vterm_screen_reset(screen, 1);
    for (;;) {
        pollfd p{fd, POLLIN, 0};
        if (poll(&p, 1, 20000) <= 0) break;
        char buffer[4096];
        ssize_t n = read(fd, buffer, sizeof buffer);
        if (n <= 0) break;
        received.append(buffer, static_cast<size_t>(n));
        vterm_input_write(vt, buffer, static_cast<size_t>(n));
    }
    for (int x = 0; x < 80; ++x) {
        VTermScreenCell cell{};
        vterm_screen_get_cell(screen, VTermPos{0, x}, &cell);
        char32_t c = cell.chars[0] ? cell.chars[0] : U' ';
        // Enough of UTF-8 for what the doors and the probe write.
        if (c < 0x80) {
            screen_row += static_cast<char>(c);
        } else if (c < 0x800) {
            screen_row += static_cast<char>(0xc0 | (c >> 6));
            screen_row += static_cast<char>(0x80 | (c & 0x3f));
        } else {
            screen_row += static_cast<char>(0xe0 | (c >> 12));
            screen_row += static_cast<char>(0x80 | ((c >> 6) & 0x3f));
            screen_row += static_cast<char>(0x80 | (c & 0x3f));
        }
    }
    while (!screen_row.empty() && screen_row.back() == ' ') screen_row.pop_back();
    vterm_free(vt);
}
