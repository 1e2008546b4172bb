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
#include <sys/eventfd.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <thread>
#include <type_traits>

#include "comm/comm.h"
#include "comm/driver/send_queue.h"
#include "comm/driver/telnet_filter.h"

#define KISTRON_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

constexpr int kMaxLines = 64;
constexpr std::size_t kBurstBytes = 4096;       // send at once when this much waits
constexpr auto kQuiet = 1ms;                    // or when nothing came for this long
constexpr std::size_t kMaxQueued = 256 * 1024;  // beyond this a caller is not reading
constexpr auto kExitFlushLimit = 500ms;         // a dead line must not hold up the end
constexpr auto kCloseFlushLimit = 2s;
constexpr int kHeldByteGraceMs = 50;  // a raw 255 with nothing behind it
constexpr int kCarrierSliceMs = 500;  // carrier checks while waiting on a modem line
constexpr std::size_t kReadChunk = 4096;
constexpr int kMaxPieces = 16;  // chunks handed to one send call

enum class LineKind : uint8_t {
    none,    // not an open descriptor: the line is offline from the start
    tcp,     // TCP socket: keep-alive on
    socket,  // another socket (a socketpair, a local socket)
    modem,   // tty with modem control: online while DCD is up
    tty,     // tty with CLOCAL or without modem lines (a pty): online until hang-up
    stream,  // anything else that can be read and written (a pipe)
};

// A registered line. Allocated by COMHREGISTER and never freed: its sender
// thread may still run while the process ends.
struct Line {
    int fd = -1;
    LineKind kind = LineKind::none;
    std::atomic<bool> dead{false};     // EOF, reset or send error: no more I/O, stays offline
    std::atomic<bool> offline{false};  // a hang-up was seen (dead lines are offline too)
    std::atomic<bool> telnet{false};   // the peer speaks telnet: a 255 sent is doubled

    // Receive side, one thread at a time (the reader, or flush_input while
    // the reader is parked). rx holds filtered bytes not yet taken.
    std::mutex rx_mutex;
    telnet::Filter filter;
    uint8_t rx[kReadChunk + 1];
    std::size_t rx_head = 0, rx_tail = 0;
    std::atomic<std::size_t> rx_waiting{0};  // rx_tail - rx_head, for COMFLUSH

    // Send side: COMPUTC queues without a lock; whoever holds send_mutex
    // sends (the line's sender thread, or COMFLUSH on a socket).
    sendq::Queue queue;
    // A byte was queued since the queue last began to leave or the program
    // last paused: COMISONLINE is called in the middle of output.
    std::atomic<bool> in_output{false};
    std::mutex send_mutex;
    int wake_fd = -1;                     // eventfd: the sender waits on it and on the line
    std::atomic<uint64_t> flush_upto{0};  // bytes up to here were asked to leave now
    // The program calls COMFLUSH whenever it pauses: the first byte after a
    // pause need not wake the sender for the quiet-time rule.
    std::atomic<bool> flushes{false};
    // A COMFLUSH held back for typed-ahead input: the reader passes it on
    // when it finds no more input to take.
    std::atomic<bool> flush_held{false};
    std::atomic<bool> stop{false};
    std::atomic<bool> sender_done{false};
    std::mutex idle_mutex;  // flushes wait here for an empty queue
    std::condition_variable idle;
    std::atomic<uint64_t> write_calls{0};
    std::atomic<uint64_t> bytes_sent{0};
    Line* next_closed = nullptr;  // the line closed before this one
};

// The driver's table of lines; a slot holds its line from registration to
// COMCLOSE.
struct DriverState {
    std::mutex table_mutex;
    std::atomic<Line*> lines[kMaxLines] = {};
    // The lines COMCLOSE took out of their slots, kept, and kept in reach,
    // so that the leak checker knows them from lines lost by mistake.
    Line* closed = nullptr;
};

DriverState& driver = *new DriverState;

Line* find_line(uint16_t handle) {
    if (handle >= kMaxLines) return nullptr;
    return driver.lines[handle].load(std::memory_order_acquire);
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

// Wakes flushes that wait for the queue to empty or the line to go.
void notify_idle(Line& line) {
    { std::lock_guard lock(line.idle_mutex); }
    line.idle.notify_all();
}

void mark_dead(Line& line) {
    line.offline.store(true, std::memory_order_release);
    line.dead.store(true, std::memory_order_release);
    notify_idle(line);
}

void wake_sender(Line& line) {
    uint64_t one = 1;
    ssize_t ignored = write(line.wake_fd, &one, sizeof one);
    (void)ignored;
}

// Hands `limit` queued bytes to the kernel, straight from the queue's
// chunks; on a dead line they are dropped. Called with send_mutex held.
// With `block`, waits while the descriptor is full; without, stops there
// and returns false.
bool send_queued(Line& line, uint64_t limit, bool block) {
    line.in_output.store(false, std::memory_order_relaxed);
    bool done = true;
    while (limit > 0) {
        if (line.dead.load()) {
            sendq::consume(line.queue, sendq::pending(line.queue));
            break;
        }
        iovec pieces[kMaxPieces];
        std::size_t bytes = 0;
        int count = sendq::peek(line.queue, pieces, kMaxPieces, &bytes);
        if (count == 0) break;
        ssize_t n;
        if (is_socket(line)) {
            msghdr message{};
            message.msg_iov = pieces;
            message.msg_iovlen = static_cast<std::size_t>(count);
            n = sendmsg(line.fd, &message, MSG_NOSIGNAL | (block ? 0 : MSG_DONTWAIT));
        } else {
            n = writev(line.fd, pieces, count);
        }
        if (n > 0) {
            line.write_calls.fetch_add(1, std::memory_order_relaxed);
            line.bytes_sent.fetch_add(static_cast<uint64_t>(n), std::memory_order_relaxed);
            sendq::consume(line.queue, static_cast<std::size_t>(n));
            limit -= std::min<uint64_t>(limit, static_cast<uint64_t>(n));
        } else if (n < 0 && errno == EINTR) {
            continue;
        } else if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            if (!block) {
                done = false;
                break;
            }
            // The board left the descriptor non-blocking: wait until it drains.
            pollfd p{line.fd, POLLOUT, 0};
            if (poll(&p, 1, 1000) > 0 && hang_up_seen(p.revents)) mark_dead(line);
        } else {
            mark_dead(line);  // EPIPE, ECONNRESET, ETIMEDOUT, EIO: the line is gone
        }
    }
    notify_idle(line);
    return done;
}

// The sender sleeps here: until woken, the time-out passes, or the line
// hangs up. Watching the line while it sleeps is what lets COMISONLINE
// answer from `offline` in the middle of output.
void sender_wait(Line& line, Clock::duration timeout, bool& watching) {
    int ms = -1;
    if (timeout >= Clock::duration::zero())
        ms = static_cast<int>(std::chrono::ceil<std::chrono::milliseconds>(timeout).count());
    short watch = is_socket(line) ? POLLRDHUP : 0;
    pollfd p[2] = {{line.wake_fd, POLLIN, 0}, {watching ? line.fd : -1, watch, 0}};
    if (poll(p, 2, ms) <= 0) return;
    if (p[0].revents & POLLIN) {
        uint64_t count = 0;
        ssize_t ignored = read(line.wake_fd, &count, sizeof count);
        (void)ignored;
    }
    if (hang_up_seen(p[1].revents)) {
        line.offline.store(true, std::memory_order_release);
        watching = false;  // it would report the same at once from now on
    }
}

// Asks the sender to send everything queued now.
void request_flush(Line& line) {
    line.flush_upto.store(line.queue.produced.load(std::memory_order_acquire),
                          std::memory_order_release);
    wake_sender(line);
}

bool flush_asked(const Line& line) {
    return line.flush_upto.load(std::memory_order_acquire) >
           line.queue.consumed.load(std::memory_order_relaxed);
}

void run_sender(Line* line) {
    // Signals go to the program's other threads; a broken pipe shows as EPIPE.
    sigset_t all;
    sigfillset(&all);
    pthread_sigmask(SIG_BLOCK, &all, nullptr);

    bool watching = true;
    while (!line->stop.load()) {
        if (sendq::pending(line->queue) == 0) {
            sender_wait(*line, Clock::duration(-1), watching);
            continue;
        }
        // Gather until the program says its output is complete, a burst is
        // full, or nothing more has come for a quiet time.
        uint64_t seen = line->queue.produced.load(std::memory_order_acquire);
        auto quiet_end = Clock::now() + kQuiet;
        while (!line->stop.load() && !line->dead.load() && !flush_asked(*line) &&
               sendq::pending(line->queue) < kBurstBytes) {
            auto left = quiet_end - Clock::now();
            if (left <= Clock::duration::zero()) {
                uint64_t now = line->queue.produced.load(std::memory_order_acquire);
                if (now == seen) break;
                seen = now;
                quiet_end = Clock::now() + kQuiet;
                continue;
            }
            sender_wait(*line, left, watching);
        }
        std::lock_guard lock(line->send_mutex);
        send_queued(*line, sendq::pending(line->queue), true);
    }
    line->sender_done.store(true);
    notify_idle(*line);
}

// Waits until everything queued has left, the line is gone, or the limit passes.
void flush_line(Line& line, Clock::duration limit) {
    auto deadline = Clock::now() + limit;
    uint64_t upto = line.queue.produced.load(std::memory_order_acquire);
    auto waiting = [&] { return line.queue.consumed.load() < upto && !line.dead.load(); };
    if (!waiting()) return;
    line.flush_upto.store(upto, std::memory_order_release);
    wake_sender(line);
    std::unique_lock lock(line.idle_mutex);
    line.idle.wait_until(lock, deadline, [&] { return !waiting(); });
}

// The program ends through quick_exit (and tests through exit): what was
// queued still goes out, bounded so that a dead line never holds up the end.
void flush_all_lines() {
    auto deadline = Clock::now() + kExitFlushLimit;
    for (auto& slot : driver.lines) {
        Line* line = slot.load(std::memory_order_acquire);
        if (!line || line->kind == LineKind::none) continue;
        auto left = deadline - Clock::now();
        if (left <= Clock::duration::zero()) break;
        flush_line(*line, left);
    }
}

__attribute__((constructor)) void register_exit_flush() {
    std::atexit(flush_all_lines);
    std::at_quick_exit(flush_all_lines);
}

// ---- receiving -------------------------------------------------------------

enum class FillResult { timeout, progress };

std::size_t rx_count(const Line& line) { return line.rx_tail - line.rx_head; }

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
            refill(line, telnet::release_held(line.filter, line.rx));
            return rx_count(line) > 0;
        }
        if (line.kind == LineKind::modem && !carrier_up(line)) return false;
        // Input that made COMFLUSH wait has all been taken without the
        // program pausing again (bytes that are no key): the flush goes out now.
        if (line.flush_held.load() && line.flush_held.exchange(false)) request_flush(line);
        int wait = forever ? -1 : remaining_ms(deadline);
        bool held = telnet::holds_byte(line.filter);
        if (held && (wait < 0 || wait > kHeldByteGraceMs)) wait = kHeldByteGraceMs;
        if (line.kind == LineKind::modem && (wait < 0 || wait > kCarrierSliceMs))
            wait = kCarrierSliceMs;
        FillResult r = fill(line, wait);
        if (r == FillResult::timeout && held) {
            // Nothing followed a raw 255: it was a byte of its own.
            refill(line, telnet::release_held(line.filter, line.rx));
            continue;
        }
        if (!forever && r == FillResult::timeout && remaining_ms(deadline) == 0 &&
            rx_count(line) == 0)
            return false;
    }
}

int take_byte(Line& line) {
    int byte = line.rx[line.rx_head++];
    line.rx_waiting.store(rx_count(line));
    return byte;
}

}  // namespace

KISTRON_EXPORT int COMHREGISTER(uint16_t port, uint16_t* handle, uint16_t, uint16_t) {
    std::lock_guard table_lock(driver.table_mutex);
    int index = 0;
    while (index < kMaxLines && driver.lines[index].load()) ++index;
    if (index == kMaxLines) {
        if (handle) *handle = 0xFFFF;  // no line: every call sees it offline
        return 1;
    }
    // The line's buffers exist from here on, for the lines in use only.
    auto* line = new Line;
    line->fd = port;
    line->kind = classify(port);
    if (line->kind != LineKind::none) line->wake_fd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (line->wake_fd < 0) line->kind = LineKind::none;
    if (line->kind == LineKind::none) {
        line->offline.store(true);
        line->dead.store(true);
    } else {
        sendq::init(line->queue);
        if (line->kind == LineKind::tcp) set_tcp_options(port);
        std::thread(run_sender, line).detach();
    }
    driver.lines[index].store(line, std::memory_order_release);
    if (handle) *handle = static_cast<uint16_t>(index);
    return line->kind == LineKind::none ? 1 : 0;
}

// The handle's slot is free again afterwards. The line itself stays
// allocated: a call that found it just before may still be running.
KISTRON_EXPORT int COMCLOSE(uint16_t handle) {
    Line* line = find_line(handle);
    if (!line) return 0;
    if (line->kind != LineKind::none) {
        flush_line(*line, kCloseFlushLimit);
        line->stop.store(true);
        wake_sender(*line);
        mark_dead(*line);
        std::unique_lock lock(line->idle_mutex);
        // A sender stuck in a send to a caller who does not read keeps its
        // wake-up descriptor.
        if (line->idle.wait_for(lock, kCloseFlushLimit, [&] { return line->sender_done.load(); }))
            close(line->wake_fd);
    }
    std::lock_guard table_lock(driver.table_mutex);
    // Only once, should two calls close the handle at the same time.
    Line* held = line;
    if (driver.lines[handle].compare_exchange_strong(held, nullptr, std::memory_order_acq_rel)) {
        line->next_closed = driver.closed;
        driver.closed = line;
    }
    return 0;
}

// One thread at a time queues: the program's output thread. The sender is
// woken for a full burst, and for the first byte after a pause when the
// program does not call COMFLUSH; it then sends once nothing more has come
// for the quiet time.
KISTRON_EXPORT int COMPUTC(uint16_t handle, int ch) {
    Line* line = find_line(handle);
    if (!line || line->dead.load(std::memory_order_relaxed)) return 0;
    auto byte = static_cast<uint8_t>(ch & 0xFF);
    bool doubled = byte == telnet::kIac && line->telnet.load(std::memory_order_relaxed);
    sendq::Queue& queue = line->queue;
    uint64_t before = sendq::waiting(queue);
    if (before + 2 > kMaxQueued || line->stop.load(std::memory_order_relaxed)) return 0;
    sendq::push(queue, byte);
    if (doubled) sendq::push(queue, byte);
    line->in_output.store(true, std::memory_order_relaxed);
    uint64_t after = before + (doubled ? 2 : 1);
    bool first = before == 0 && !line->flushes.load(std::memory_order_relaxed);
    if (first || (before < kBurstBytes && after >= kBurstBytes)) wake_sender(*line);
    return 1;
}

// The program has nothing more to say for now (it begins to wait for the
// caller): what is queued leaves at once. A program that calls it is taken
// to call it whenever it pauses; from then on its output leaves at
// COMFLUSH, at a full burst, or at the end, and the quiet-time rule (with
// its wake-up of the sender for every screen) is off for the line. On a
// socket the calling thread sends itself when the sender is not busy,
// which saves a thread's wake-up on the way to the caller. Nothing is
// dropped.
KISTRON_EXPORT int COMFLUSH(uint16_t handle) {
    Line* line = find_line(handle);
    if (!line || line->kind == LineKind::none) return 0;
    if (!line->flushes.load(std::memory_order_relaxed)) line->flushes.store(true);
    // Input typed ahead will be answered at once: its output joins this
    // burst, and the reader passes the flush on once it has taken the input.
    // (Set before looking, as the reader takes before it looks.)
    line->flush_held.store(true);
    if (line->rx_waiting.load() > 0) return 1;
    if (!line->flush_held.exchange(false)) return 1;  // the reader has passed it on
    // A pause begins: the next COMISONLINE asks the kernel.
    line->in_output.store(false, std::memory_order_relaxed);
    uint64_t upto = line->queue.produced.load(std::memory_order_acquire);
    if (upto == line->queue.consumed.load(std::memory_order_acquire)) return 1;
    if (is_socket(*line) && line->send_mutex.try_lock()) {
        bool sent = send_queued(*line, sendq::pending(line->queue), false);
        line->send_mutex.unlock();
        if (sent) return 1;
    }
    request_flush(*line);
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

// Called before every byte of output, so it must cost next to nothing. In
// the middle of output the answer comes from `offline`, which the sender
// and the reader set the moment the kernel reports a hang-up to their
// waits. Any other call (the first of a screen, the clock's, the reader's)
// asks the kernel itself.
KISTRON_EXPORT int COMISONLINE(uint16_t handle) {
    Line* line = find_line(handle);
    if (!line || line->offline.load(std::memory_order_acquire)) return 0;
    if (line->kind == LineKind::modem) return carrier_up(*line) ? 1 : 0;
    if (line->in_output.load(std::memory_order_relaxed)) return 1;
    // Looks without consuming anything: received data stays for the reader.
    pollfd p{line->fd, static_cast<short>(is_socket(*line) ? POLLRDHUP : 0), 0};
    if (poll(&p, 1, 0) > 0 && hang_up_seen(p.revents)) {
        line->offline.store(true, std::memory_order_release);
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
static_assert(std::is_same_v<decltype(&COMFLUSH), ComFlushFn>);
static_assert(std::is_same_v<decltype(&COMSTATS), ComStatsFn>);
