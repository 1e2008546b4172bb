#include "terminal_probe.h"

#include <poll.h>
#include <sys/socket.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "platform/clock.h"

namespace {

bool send_text(int line, const std::string& text) {
    size_t done = 0;
    while (done < text.size()) {
        ssize_t n = write(line, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        done += static_cast<size_t>(n);
    }
    return true;
}

// Reads the cursor position answer, skipping telnet commands and whatever
// else arrives before it.
struct AnswerReader {
    int line = -1;
    enum class State { text, escape, csi, iac, iac_option, sub, sub_iac } state = State::text;
    std::string numbers;

    // 1 with row and column, 0 on time-out, -1 on hang-up.
    int next(int timeout_ms, int& row, int& column) {
        long long deadline = monotonic_ms() + timeout_ms;
        for (;;) {
            long long left = deadline - monotonic_ms();
            if (left <= 0) return 0;
            pollfd wait{line, POLLIN, 0};
            int ready = poll(&wait, 1, static_cast<int>(left));
            if (ready < 0 && errno == EINTR) continue;
            if (ready <= 0) return 0;
            unsigned char c;
            ssize_t n = read(line, &c, 1);  // one at a time: the rest is the door's
            if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
            if (n <= 0) return -1;
            if (take(c, row, column)) return 1;
        }
    }

    bool take(unsigned char c, int& row, int& column) {
        switch (state) {
        case State::iac:
            state = c >= 251 && c <= 254 ? State::iac_option : c == 250 ? State::sub : State::text;
            return false;
        case State::iac_option: state = State::text; return false;
        case State::sub: state = c == 255 ? State::sub_iac : State::sub; return false;
        case State::sub_iac: state = c == 240 ? State::text : State::sub; return false;
        default: break;
        }
        if (c == 255) {
            state = State::iac;
            return false;
        }
        if (c == 27) {
            state = State::escape;
            return false;
        }
        if (state == State::escape) {
            state = c == '[' ? State::csi : State::text;
            numbers.clear();
            return false;
        }
        if (state != State::csi) return false;
        if ((c >= '0' && c <= '9') || c == ';') {
            if (numbers.size() < 16) numbers += static_cast<char>(c);
            return false;
        }
        state = State::text;
        size_t semicolon = numbers.find(';');
        if (c != 'R' || semicolon == std::string::npos || semicolon == 0 ||
            semicolon + 1 == numbers.size())
            return false;
        row = std::stoi(numbers.substr(0, semicolon));
        column = std::stoi(numbers.substr(semicolon + 1));
        return true;
    }
};

// A terminal line reads keys one by one and echoes nothing while asked.
struct RawWhileAsking {
    int line;
    bool changed = false;
    termios saved{};
    explicit RawWhileAsking(int fd) : line(fd) {
        if (!isatty(line) || tcgetattr(line, &saved) != 0) return;
        termios raw = saved;
        raw.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO);
        raw.c_cc[VMIN] = 1;
        raw.c_cc[VTIME] = 0;
        changed = tcsetattr(line, TCSANOW, &raw) == 0;
    }
    ~RawWhileAsking() {
        if (changed) tcsetattr(line, TCSANOW, &saved);
    }
};

}  // namespace

TerminalKind probe_terminal(int line, bool tell_utf8, int timeout_ms) {
    RawWhileAsking raw(line);
    AnswerReader reader;
    reader.line = line;
    int row = 0, column = 0;
    if (!send_text(line, "\x1b[6n")) return TerminalKind::kHungUp;
    int got = reader.next(timeout_ms, row, column);
    if (got < 0) return TerminalKind::kHungUp;
    if (got == 0) return TerminalKind::kNoAnswer;
    if (!tell_utf8) return TerminalKind::kAnsi;

    // "é" in UTF-8: one column there, two CP437 characters elsewhere.
    int row_after = 0, column_after = 0;
    if (!send_text(line, "\xc3\xa9\x1b[6n")) return TerminalKind::kHungUp;
    got = reader.next(timeout_ms, row_after, column_after);
    if (got < 0) return TerminalKind::kHungUp;
    // Back to where the cursor stood, the character erased.
    std::string back = "\x1b[" + std::to_string(row) + ";" + std::to_string(column) + "H\x1b[K";
    if (!send_text(line, back)) return TerminalKind::kHungUp;
    if (got == 0) return TerminalKind::kAnsi;
    return row_after == row && column_after == column + 1 ? TerminalKind::kAnsiUtf8
                                                          : TerminalKind::kAnsi;
}
