// Our own comm driver, loaded by the program as the module "COMM". The number
// given with -p is a descriptor that the board left open for the door: a
// connected TCP socket (raw or telnet), another socket, or a serial line.
// The descriptor belongs to the board: its flags and line settings are left
// as they are, and it is never closed here.

#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <thread>
#include <type_traits>
#include <vector>

#include "comm/comm.h"
#include "comm/driver/telnet_filter.h"

#define KISTRON_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

constexpr int kMaxLines = 64;                   // a closed line's slot is not used again
constexpr std::size_t kBurstBytes = 4096;       // send at once when this much waits
constexpr auto kQuiet = 1ms;                    // or when nothing came for this long
constexpr std::size_t kMaxQueued = 256 * 1024;  // beyond this a caller is not reading
constexpr auto kExitFlushLimit = 500ms;         // a dead line must not hold up the end
constexpr auto kCloseFlushLimit = 2s;
constexpr int kHeldByteGraceMs = 50;  // a raw 255 with nothing behind it
constexpr int kCarrierSliceMs = 500;  // carrier checks while waiting on a modem line
constexpr std::size_t kReadChunk = 4096;

enum class LineKind : uint8_t {
    none,    // not an open descriptor: the line is offline from the start
    tcp,     // TCP socket: keep-alive on
    socket,  // another socket (a socketpair, a local socket)
    modem,   // tty with modem control: online while DCD is up
    tty,     // tty with CLOCAL or without modem lines (a pty): online until hang-up
    stream,  // anything else that can be read and written (a pipe)
};

struct Line {
    std::atomic<bool> used{false};
    int fd = -1;
    LineKind kind = LineKind::none;
    std::atomic<bool> dead{false};    // EOF, reset or hang-up seen: stays offline
    std::atomic<bool> telnet{false};  // the peer speaks telnet: a 255 sent is doubled

    // Receive side, one thread at a time (the reader, or flush_input while
    // the reader is parked). rx holds filtered bytes not yet taken.
    std::mutex rx_mutex;
    telnet::Filter filter;
    uint8_t rx[kReadChunk + 1];
    std::size_t rx_head = 0, rx_tail = 0;

    // Send side: COMPUTC queues, the line's sender thread writes in bursts.
    std::mutex tx_mutex;
    std::condition_variable tx_wake;  // the sender waits here for work
    std::condition_variable tx_idle;  // flushes wait here for an empty queue
    std::vector<uint8_t> queue;
    uint64_t queued_total = 0;  // bytes ever queued: tells the sender whether input went on
    bool sending = false;
    bool flush_now = false;
    bool stop = false;
    std::atomic<uint64_t> write_calls{0};
    std::atomic<uint64_t> bytes_sent{0};
};

// The driver's table of lines. Allocated once and never destroyed: sender
// threads may still run while the process ends.
struct DriverState {
    std::mutex table_mutex;
    Line lines[kMaxLines];
};

DriverState& driver = *new DriverState;

Line* find_line(uint16_t handle) {
    if (handle >= kMaxLines) return nullptr;
    Line& line = driver.lines[handle];
    return line.used.load(std::memory_order_acquire) ? &line : nullptr;
}

bool is_socket(const Line& line) {
    return line.kind == LineKind::tcp || line.kind == LineKind::socket;
}

LineKind classify(int fd) {
    if (fcntl(fd, F_GETFD) < 0) return LineKind::none;
    struct stat st {};
    if (fstat(fd, &st) != 0) return LineKind::none;
    if (S_ISSOCK(st.st_mode)) {
        int domain = 0, type = 0;
        socklen_t len = sizeof domain;
        getsockopt(fd, SOL_SOCKET, SO_DOMAIN, &domain, &len);
        len = sizeof type;
        getsockopt(fd, SOL_SOCKET, SO_TYPE, &type, &len);
        bool inet = domain == AF_INET || domain == AF_INET6;
        return inet && type == SOCK_STREAM ? LineKind::tcp : LineKind::socket;
    }
    if (isatty(fd)) {
        termios tio{};
        int status = 0;
        bool clocal = tcgetattr(fd, &tio) == 0 && (tio.c_cflag & CLOCAL);
        if (!clocal && ioctl(fd, TIOCMGET, &status) == 0) return LineKind::modem;
        return LineKind::tty;
    }
    return LineKind::stream;
}

// A caller whose network vanished without closing is noticed within about
// two minutes, also while unacknowledged output waits.
void set_tcp_options(int fd) {
    int on = 1, idle = 60, interval = 15, count = 4;
    unsigned user_timeout_ms = 120000;
    setsockopt(fd, SOL_SOCKET, SO_KEEPALIVE, &on, sizeof on);
    setsockopt(fd, IPPROTO_TCP, TCP_KEEPIDLE, &idle, sizeof idle);
    setsockopt(fd, IPPROTO_TCP, TCP_KEEPINTVL, &interval, sizeof interval);
    setsockopt(fd, IPPROTO_TCP, TCP_KEEPCNT, &count, sizeof count);
    setsockopt(fd, IPPROTO_TCP, TCP_USER_TIMEOUT, &user_timeout_ms, sizeof user_timeout_ms);
    // The sender already gathers bursts; Nagle would only hold back the
    // tail of a screen until the caller's delayed acknowledgement.
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
}

bool hang_up_seen(short revents) { return revents & (POLLHUP | POLLERR | POLLNVAL | POLLRDHUP); }

bool carrier_up(const Line& line) {
    int status = 0;
    if (ioctl(line.fd, TIOCMGET, &status) != 0) return false;
    return status & TIOCM_CAR;
}

// ---- sending ---------------------------------------------------------------

void mark_dead(Line& line) { line.dead.store(true, std::memory_order_release); }

void send_all(Line& line, const std::vector<uint8_t>& bytes) {
    std::size_t done = 0;
    while (done < bytes.size() && !line.dead.load()) {
        ssize_t n = is_socket(line)
                        ? send(line.fd, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL)
                        : write(line.fd, bytes.data() + done, bytes.size() - done);
        if (n > 0) {
            line.write_calls.fetch_add(1, std::memory_order_relaxed);
            line.bytes_sent.fetch_add(static_cast<uint64_t>(n), std::memory_order_relaxed);
            done += static_cast<std::size_t>(n);
        } else if (n < 0 && errno == EINTR) {
            continue;
        } else if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            // The board left the descriptor non-blocking: wait until it drains.
            pollfd p{line.fd, POLLOUT, 0};
            if (poll(&p, 1, 1000) > 0 && hang_up_seen(p.revents)) mark_dead(line);
        } else {
            mark_dead(line);  // EPIPE, ECONNRESET, ETIMEDOUT, EIO: the line is gone
        }
    }
}

void run_sender(Line* line) {
    // Signals go to the program's other threads; a broken pipe shows as EPIPE.
    sigset_t all;
    sigfillset(&all);
    pthread_sigmask(SIG_BLOCK, &all, nullptr);

    std::vector<uint8_t> out;
    std::unique_lock lock(line->tx_mutex);
    for (;;) {
        line->tx_wake.wait(lock, [&] { return !line->queue.empty() || line->stop; });
        if (line->queue.empty()) break;  // stopped
        // Gather until the output pauses or a burst is full.
        while (!line->flush_now && !line->stop && line->queue.size() < kBurstBytes) {
            uint64_t seen = line->queued_total;
            line->tx_wake.wait_for(lock, kQuiet, [&] {
                return line->flush_now || line->stop || line->queue.size() >= kBurstBytes;
            });
            if (line->queued_total == seen) break;
        }
        out.clear();
        out.swap(line->queue);
        line->sending = true;
        lock.unlock();
        send_all(*line, out);
        lock.lock();
        line->sending = false;
        if (line->dead.load()) line->queue.clear();
        if (line->queue.empty()) {
            line->flush_now = false;
            line->tx_idle.notify_all();
        }
    }
    line->tx_idle.notify_all();
}

// Waits until everything queued has left, the line is gone, or the limit passes.
void flush_line(Line& line, Clock::duration limit) {
    auto deadline = Clock::now() + limit;
    std::unique_lock lock(line.tx_mutex);
    if (line.queue.empty() && !line.sending) return;
    line.flush_now = true;
    line.tx_wake.notify_all();
    line.tx_idle.wait_until(
        lock, deadline, [&] { return (line.queue.empty() && !line.sending) || line.dead.load(); });
}

// The program ends through quick_exit (and tests through exit): what was
// queued still goes out, bounded so that a dead line never holds up the end.
void flush_all_lines() {
    auto deadline = Clock::now() + kExitFlushLimit;
    for (Line& line : driver.lines) {
        if (!line.used.load(std::memory_order_acquire) || line.kind == LineKind::none) continue;
        auto left = deadline - Clock::now();
        if (left <= Clock::duration::zero()) break;
        flush_line(line, left);
    }
}

__attribute__((constructor)) void register_exit_flush() {
    std::atexit(flush_all_lines);
    std::at_quick_exit(flush_all_lines);
}

// ---- receiving -------------------------------------------------------------

enum class FillResult { timeout, progress };

std::size_t rx_count(const Line& line) { return line.rx_tail - line.rx_head; }

void deliver(Line& line, const uint8_t* bytes, std::size_t n) {
    line.rx_head = 0;
    line.rx_tail = telnet::filter_bytes(line.filter, bytes, n, line.rx);
    if (line.filter.telnet) line.telnet.store(true, std::memory_order_relaxed);
}

// Waits up to timeout_ms (-1: without end) for the line, then reads what is
// there into the receive buffer, which must be empty. Blocks only in poll.
FillResult fill(Line& line, int timeout_ms) {
    pollfd p{line.fd, static_cast<short>(POLLIN | (is_socket(line) ? POLLRDHUP : 0)), 0};
    int r = poll(&p, 1, timeout_ms);
    if (r < 0) {
        if (errno != EINTR) mark_dead(line);
        return FillResult::progress;
    }
    if (r == 0) return FillResult::timeout;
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

int remaining_ms(Clock::time_point deadline) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    return left.count() > 0 ? static_cast<int>(std::min<long long>(left.count(), 1 << 30)) : 0;
}

// Waits for a byte in the receive buffer. timeout_ms < 0 waits without end.
// Returns false at the time-out, or at once when the line has dropped and
// nothing is left to read.
bool wait_for_byte(Line& line, int32_t timeout_ms) {
    bool forever = timeout_ms < 0;
    auto deadline = Clock::now() + std::chrono::milliseconds(forever ? 0 : timeout_ms);
    for (;;) {
        if (rx_count(line) > 0) return true;
        if (line.dead.load()) {
            line.rx_head = 0;
            line.rx_tail = telnet::release_held(line.filter, line.rx);
            return rx_count(line) > 0;
        }
        if (line.kind == LineKind::modem && !carrier_up(line)) return false;
        int wait = forever ? -1 : remaining_ms(deadline);
        bool held = telnet::holds_byte(line.filter);
        if (held && (wait < 0 || wait > kHeldByteGraceMs)) wait = kHeldByteGraceMs;
        if (line.kind == LineKind::modem && (wait < 0 || wait > kCarrierSliceMs))
            wait = kCarrierSliceMs;
        FillResult r = fill(line, wait);
        if (r == FillResult::timeout && held) {
            // Nothing followed a raw 255: it was a byte of its own.
            line.rx_head = 0;
            line.rx_tail = telnet::release_held(line.filter, line.rx);
            continue;
        }
        if (!forever && r == FillResult::timeout && remaining_ms(deadline) == 0 &&
            rx_count(line) == 0)
            return false;
    }
}

int take_byte(Line& line) { return line.rx[line.rx_head++]; }

}  // namespace

KISTRON_EXPORT int COMHREGISTER(uint16_t port, uint16_t* handle, uint16_t, uint16_t) {
    std::lock_guard table_lock(driver.table_mutex);
    int index = 0;
    while (index < kMaxLines && driver.lines[index].used.load()) ++index;
    if (index == kMaxLines) {
        if (handle) *handle = 0xFFFF;  // no line: every call sees it offline
        return 1;
    }
    Line& line = driver.lines[index];
    line.fd = port;
    line.kind = classify(port);
    line.dead.store(line.kind == LineKind::none);
    if (line.kind == LineKind::tcp) set_tcp_options(port);
    if (line.kind != LineKind::none) std::thread(run_sender, &line).detach();
    line.used.store(true, std::memory_order_release);
    if (handle) *handle = static_cast<uint16_t>(index);
    return line.kind == LineKind::none ? 1 : 0;
}

KISTRON_EXPORT int COMCLOSE(uint16_t handle) {
    Line* line = find_line(handle);
    if (!line || line->kind == LineKind::none) return 0;
    flush_line(*line, kCloseFlushLimit);
    std::lock_guard lock(line->tx_mutex);
    line->stop = true;
    line->tx_wake.notify_all();
    mark_dead(*line);
    return 0;
}

KISTRON_EXPORT int COMPUTC(uint16_t handle, int ch) {
    Line* line = find_line(handle);
    if (!line || line->dead.load(std::memory_order_relaxed)) return 0;
    auto byte = static_cast<uint8_t>(ch & 0xFF);
    bool doubled = byte == telnet::kIac && line->telnet.load(std::memory_order_relaxed);
    std::lock_guard lock(line->tx_mutex);
    if (line->stop || line->queue.size() + 2 > kMaxQueued) return 0;
    bool was_empty = line->queue.empty();
    line->queue.push_back(byte);
    if (doubled) line->queue.push_back(byte);
    line->queued_total += doubled ? 2 : 1;
    // The sender is woken for the first byte and for a full burst only;
    // in between it looks for itself whether the output has paused.
    if (was_empty || line->queue.size() == kBurstBytes || line->queue.size() == kBurstBytes + 1)
        line->tx_wake.notify_one();
    return 1;
}

KISTRON_EXPORT int COMRXWAIT(uint16_t handle, int32_t timeout_ms) {
    Line* line = find_line(handle);
    if (!line) return kRxTimeout;
    std::lock_guard lock(line->rx_mutex);
    return wait_for_byte(*line, timeout_ms) ? 0 : kRxTimeout;
}

KISTRON_EXPORT int COMGETC(uint16_t handle) {
    Line* line = find_line(handle);
    if (!line) return 0;
    std::lock_guard lock(line->rx_mutex);
    // Called without a byte waiting, it waits; a dropped line gives a NUL,
    // which the readers drop.
    if (!wait_for_byte(*line, -1)) return 0;
    return take_byte(*line);
}

KISTRON_EXPORT int COMINCOUNT(uint16_t handle) {
    Line* line = find_line(handle);
    if (!line) return 0;
    std::lock_guard lock(line->rx_mutex);
    // Exact rather than the kernel's count: bytes that the telnet filter
    // removes must not announce a byte that COMGETC would wait for.
    if (rx_count(*line) == 0 && !line->dead.load()) fill(*line, 0);
    return static_cast<int>(rx_count(*line));
}

KISTRON_EXPORT int COMISONLINE(uint16_t handle) {
    Line* line = find_line(handle);
    if (!line || line->dead.load(std::memory_order_acquire)) return 0;
    if (line->kind == LineKind::modem) return carrier_up(*line) ? 1 : 0;
    // Looks without consuming anything: received data stays for the reader.
    pollfd p{line->fd, static_cast<short>(is_socket(*line) ? POLLRDHUP : 0), 0};
    if (poll(&p, 1, 0) > 0 && hang_up_seen(p.revents)) {
        mark_dead(*line);
        return 0;
    }
    return 1;
}

KISTRON_EXPORT int COMSTATS(uint16_t handle, ComLineStats* stats) {
    Line* line = find_line(handle);
    if (!line || !stats) return 0;
    stats->write_calls = line->write_calls.load();
    stats->bytes = line->bytes_sent.load();
    return 1;
}

// The binding calls these through the function types of comm/comm.h: a
// change on either side that no longer matches fails here, at compile time,
// instead of on a caller's line.
static_assert(std::is_same_v<decltype(&COMHREGISTER), ComHRegisterFn>);
static_assert(std::is_same_v<decltype(&COMCLOSE), ComCloseFn>);
static_assert(std::is_same_v<decltype(&COMPUTC), ComPutcFn>);
static_assert(std::is_same_v<decltype(&COMRXWAIT), ComRxWaitFn>);
static_assert(std::is_same_v<decltype(&COMGETC), ComGetcFn>);
static_assert(std::is_same_v<decltype(&COMINCOUNT), ComInCountFn>);
static_assert(std::is_same_v<decltype(&COMISONLINE), ComIsOnlineFn>);
static_assert(std::is_same_v<decltype(&COMSTATS), ComStatsFn>);
