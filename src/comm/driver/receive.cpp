// The receiving side of a line: what the caller sends, read into the
// line's buffer through the telnet filter, and the waits for it.
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "comm/driver/line.h"

namespace comm_driver {

namespace {

// The receive buffer now holds `n` bytes from its start.
void refill(Line& line, std::size_t n) {
    line.rx_head = 0;
    line.rx_tail = n;
    line.rx_waiting.store(n);
}

void deliver(Line& line, const uint8_t* bytes, std::size_t n) {
    refill(line, telnet::filter_bytes(line.filter, bytes, n, line.rx));
    if (line.filter.telnet) line.telnet.store(true, std::memory_order_relaxed);
}

int remaining_ms(Clock::time_point deadline) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    return left.count() > 0 ? static_cast<int>(std::min<long long>(left.count(), 1 << 30)) : 0;
}

}  // namespace

std::size_t rx_count(const Line& line) { return line.rx_tail - line.rx_head; }

// Waits up to timeout_ms (-1: without end) for the line, then reads what is
// there into the receive buffer, which must be empty. Blocks only in poll.
FillResult fill(Line& line, int timeout_ms, bool wakeable) {
    pollfd polled[2] = {{line.fd, static_cast<short>(POLLIN | (is_socket(line) ? POLLRDHUP : 0)), 0},
                        {line.rx_wake_fd, POLLIN, 0}};
    pollfd& p = polled[0];
    int r = poll(polled, wakeable && line.rx_wake_fd >= 0 ? 2 : 1, timeout_ms);
    if (r < 0) {
        if (errno != EINTR) mark_dead(line);
        return FillResult::progress;
    }
    if (r == 0) return FillResult::timeout;
    // What the line has comes first; the wake-up stays for a wait that
    // would block.
    if (p.revents == 0) {
        uint64_t count;
        ssize_t ignored = read(line.rx_wake_fd, &count, sizeof count);
        (void)ignored;
        return FillResult::woken;
    }
    if (!(p.revents & POLLIN)) {
        mark_dead(line);
        return FillResult::progress;
    }
    uint8_t raw[kReadChunk];
    std::size_t want = kReadChunk;
    ssize_t n;
    if (is_socket(line)) {
        n = recv(line.fd, raw, want, MSG_DONTWAIT);
    } else {
        // Not more than is there, so that a tty waiting for VMIN never blocks.
        int avail = 0;
        if (ioctl(line.fd, FIONREAD, &avail) == 0 && avail > 0)
            want = std::min(want, static_cast<std::size_t>(avail));
        else if (!hang_up_seen(p.revents))
            want = 1;
        n = read(line.fd, raw, want);
    }
    if (n > 0) {
        deliver(line, raw, static_cast<std::size_t>(n));
    } else if (n == 0 || (errno != EINTR && errno != EAGAIN && errno != EWOULDBLOCK)) {
        mark_dead(line);  // end of file, reset, EIO after a hang-up
    }
    return FillResult::progress;
}

// Waits for a byte in the receive buffer. timeout_ms < 0 waits without end.
// Returns false at the time-out, or at once when the line has dropped and
// nothing is left to read.
bool wait_for_byte(Line& line, int32_t timeout_ms, bool* woken) {
    bool forever = timeout_ms < 0;
    auto deadline = Clock::now() + std::chrono::milliseconds(forever ? 0 : timeout_ms);
    for (;;) {
        if (rx_count(line) > 0) return true;
        if (line.dead.load()) {
            refill(line, telnet::release_held(line.filter, line.rx));
            return rx_count(line) > 0;
        }
        if (line.kind == LineKind::modem && !carrier_up(line)) return false;
        // Input that made COMFLUSH wait has all been taken without the
        // program pausing again (bytes that are no key): the flush goes out now.
        if (line.flush_held.load() && line.flush_held.exchange(false)) request_flush(line);
        int wait = forever ? -1 : remaining_ms(deadline);
        const int whole = wait;  // the time-out's rest, before a shorter wait for a reason of its own
        bool held = telnet::holds_byte(line.filter);
        if (held && (wait < 0 || wait > kHeldByteGraceMs)) wait = kHeldByteGraceMs;
        if (line.kind == LineKind::modem && (wait < 0 || wait > kCarrierSliceMs))
            wait = kCarrierSliceMs;
        FillResult r = fill(line, wait, woken != nullptr);
        if (r == FillResult::woken) {
            *woken = true;
            return false;
        }
        if (r == FillResult::timeout && held) {
            // Nothing followed a raw 255: it was a byte of its own.
            refill(line, telnet::release_held(line.filter, line.rx));
            continue;
        }
        // A poll that waited out the whole rest has seen the time-out pass.
        if (!forever && r == FillResult::timeout && (wait == whole || remaining_ms(deadline) == 0) &&
            rx_count(line) == 0)
            return false;
    }
}

int take_byte(Line& line) {
    int byte = line.rx[line.rx_head++];
    line.rx_waiting.store(rx_count(line));
    return byte;
}

}  // namespace comm_driver
