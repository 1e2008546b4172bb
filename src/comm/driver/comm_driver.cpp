// Our own comm driver, loaded by the program as the module "COMM". The number
// given with -p is a descriptor that the board left open for the door: a
// connected TCP socket (raw or telnet), another socket, or a serial line.
// The descriptor belongs to the board: its flags and line settings are left
// as they are, and it is never closed here.

//
// This file holds the entry points the program calls; the line's set-up,
// sending and receiving are line_setup.cpp, send.cpp and receive.cpp.
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <thread>
#include <type_traits>

#include "comm/comm.h"
#include "comm/driver/line.h"

#define KISTRON_EXPORT extern "C" __attribute__((visibility("default")))

using namespace comm_driver;

KISTRON_EXPORT int COMHREGISTER(uint16_t port, uint16_t* handle, uint16_t, uint16_t) {
    std::lock_guard table_lock(driver().table_mutex);
    int index = 0;
    while (index < kMaxLines && driver().lines[index].load()) ++index;
    if (index == kMaxLines) {
        if (handle) *handle = 0xFFFF;  // no line: every call sees it offline
        return 1;
    }
    // The line's buffers exist from here on, for the lines in use only.
    auto* line = new Line;
    line->fd = port;
    line->kind = classify(port);
    if (line->kind != LineKind::none) {
        line->wake_fd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
        line->rx_wake_fd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    }
    if (line->wake_fd < 0 || line->rx_wake_fd < 0) line->kind = LineKind::none;
    if (line->kind == LineKind::none) {
        line->offline.store(true);
        line->dead.store(true);
    } else {
        sendq::init(line->queue);
        if (line->kind == LineKind::tcp) set_tcp_options(port);
        std::thread(run_sender, line).detach();
    }
    driver().lines[index].store(line, std::memory_order_release);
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
    std::lock_guard table_lock(driver().table_mutex);
    // Only once, should two calls close the handle at the same time.
    Line* held = line;
    if (driver().lines[handle].compare_exchange_strong(held, nullptr, std::memory_order_acq_rel)) {
        line->next_closed = driver().closed;
        driver().closed = line;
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
    bool woken = false;
    if (wait_for_byte(*line, timeout_ms, &woken)) return 0;
    return woken ? kRxWoken : kRxTimeout;
}

// Another thread has something for the one that waits in COMRXWAIT: that
// wait, or the next one that would block should none be in progress,
// returns kRxWoken at once (only a program that calls COMRXWAKE sees that
// answer). Safe from any thread; costs one write and no lock.
KISTRON_EXPORT int COMRXWAKE(uint16_t handle) {
    Line* line = find_line(handle);
    if (!line || line->rx_wake_fd < 0) return 0;
    uint64_t one = 1;
    return write(line->rx_wake_fd, &one, sizeof one) == sizeof one ? 1 : 0;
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
static_assert(std::is_same_v<decltype(&COMRXWAKE), ComRxWakeFn>);
static_assert(std::is_same_v<decltype(&COMSTATS), ComStatsFn>);
