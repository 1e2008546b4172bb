#include "platform/console_in.h"

#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>

#include "platform/charset.h"
#include "platform/exit_codes.h"
#include "platform/key_decoder.h"
#include "platform/process.h"

namespace {

// A console that has gone away ends the run as a dropped line does.

struct ConsoleInput {
    bool raw = false;  // saved holds the settings to put back
    termios saved{};
    bool decoder_ready = false;
    KeyDecoder decoder;
    uint8_t queue[16];  // decoded codes not yet taken
    int queue_head = 0;
    int queue_count = 0;
    uint8_t bytes[64];  // read from the terminal, not yet decoded
    int bytes_pos = 0;
    int bytes_len = 0;
    int64_t last_byte_ms = 0;
};

ConsoleInput in;

int64_t now_ms() {
    timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return static_cast<int64_t>(t.tv_sec) * 1000 + t.tv_nsec / 1000000;
}

// Runs from signal handlers too: tcsetattr is async-signal-safe.
void restore_console() {
    if (in.raw) tcsetattr(STDIN_FILENO, TCSANOW, &in.saved);
}

void prepare_decoder() {
    if (in.decoder_ready) return;
    in.decoder_ready = true;
    // Keys arrive in the character set the screen is shown in.
    in.decoder.utf8 = console_speaks_utf8();
}

void take_codes(const ConsoleCodes& codes) {
    for (int i = 0; i < codes.count && in.queue_count < static_cast<int>(sizeof in.queue); ++i) {
        in.queue[(in.queue_head + in.queue_count) % sizeof in.queue] = codes.code[i];
        ++in.queue_count;
    }
}

uint8_t pop_code() {
    uint8_t code = in.queue[in.queue_head];
    in.queue_head = (in.queue_head + 1) % static_cast<int>(sizeof in.queue);
    --in.queue_count;
    return code;
}

}  // namespace

void console_enter_raw() {
    prepare_decoder();
    if (in.raw || tcgetattr(STDIN_FILENO, &in.saved) != 0) return;
    termios raw = in.saved;
    // Ctrl+C, Ctrl+Z and Ctrl+\ are keys like any other (the game answers
    // an unknown key); a SIGINT sent from outside still ends the run with
    // the terminal put back.
    raw.c_lflag &= ~static_cast<tcflag_t>(ECHO | ICANON | IEXTEN | ISIG);
    raw.c_iflag &= ~static_cast<tcflag_t>(ICRNL | INLCR | IGNCR | IXON | ISTRIP);
    raw.c_cc[VMIN] = 1;
    raw.c_cc[VTIME] = 0;
    static bool hooked = false;
    if (!hooked) {
        hooked = true;
        at_process_end(restore_console);
    }
    in.raw = true;
    tcsetattr(STDIN_FILENO, TCSANOW, &raw);
}

uint8_t console_read_key() {
    prepare_decoder();
    for (;;) {
        if (in.queue_count > 0) return pop_code();
        ConsoleCodes codes;
        if (in.bytes_pos < in.bytes_len) {
            decode_byte(in.decoder, in.bytes[in.bytes_pos++], codes);
            in.last_byte_ms = now_ms();
            take_codes(codes);
            continue;
        }
        int timeout = -1;
        if (decode_pending(in.decoder)) {
            int64_t elapsed = now_ms() - in.last_byte_ms;
            if (elapsed >= kEscTimeoutMs) {
                decode_timeout(in.decoder, static_cast<int>(elapsed), codes);
                take_codes(codes);
                continue;
            }
            timeout = static_cast<int>(kEscTimeoutMs - elapsed);
        }
        pollfd p{STDIN_FILENO, POLLIN, 0};
        int ready = poll(&p, 1, timeout);
        if (ready < 0 && errno != EINTR) end_from_thread(kExitHungUp);
        if (ready <= 0) continue;
        ssize_t n = read(STDIN_FILENO, in.bytes, sizeof in.bytes);
        if (n > 0) {
            in.bytes_pos = 0;
            in.bytes_len = static_cast<int>(n);
        } else if (n == 0 || (errno != EINTR && errno != EAGAIN)) {
            // End of input, a hung-up terminal (EIO) or a closed descriptor.
            end_from_thread(kExitHungUp);
        }
    }
}

bool console_key_waiting() {
    if (in.queue_count > 0 || in.bytes_pos < in.bytes_len || decode_pending(in.decoder))
        return true;
    pollfd p{STDIN_FILENO, POLLIN, 0};
    return poll(&p, 1, 0) > 0 && (p.revents & POLLIN);
}

bool console_may_be_sysops() {
    if (getsid(0) == getpid()) return false;
    int tty = ::open("/dev/tty", O_RDONLY | O_NOCTTY | O_CLOEXEC);
    if (tty < 0) return false;
    ::close(tty);
    return true;
}
