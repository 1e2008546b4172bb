// The sending side of a line: COMPUTC queues, and the line's sender thread
// (or COMFLUSH on a socket) hands the queue to the kernel in bursts.
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>

#include "comm/driver/line.h"

namespace comm_driver {

namespace {

// Wakes flushes that wait for the queue to empty or the line to go.
void notify_idle(Line& line) {
    { std::lock_guard lock(line.idle_mutex); }
    line.idle.notify_all();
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

bool flush_asked(const Line& line) {
    return line.flush_upto.load(std::memory_order_acquire) >
           line.queue.consumed.load(std::memory_order_relaxed);
}

}  // namespace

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

// Asks the sender to send everything queued now.
void request_flush(Line& line) {
    line.flush_upto.store(line.queue.produced.load(std::memory_order_acquire),
                          std::memory_order_release);
    wake_sender(line);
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

namespace {

// The program ends through quick_exit (and tests through exit): what was
// queued still goes out, bounded so that a dead line never holds up the end.
void flush_all_lines() {
    auto deadline = Clock::now() + kExitFlushLimit;
    for (auto& slot : driver().lines) {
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

}  // namespace

}  // namespace comm_driver
