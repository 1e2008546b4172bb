// A line of our comm driver: what a registered descriptor is, the state the
// entry points (comm_driver.cpp), the sender (send.cpp) and the readers
// (receive.cpp) share, and the driver's table of lines (line_setup.cpp).
// Everything here stays inside the module (hidden visibility).
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>

#include "comm/driver/send_queue.h"
#include "comm/driver/telnet_filter.h"

namespace comm_driver {

using Clock = std::chrono::steady_clock;

inline constexpr int kMaxLines = 64;
inline constexpr std::size_t kBurstBytes = 4096;       // send at once when this much waits
inline constexpr auto kQuiet = std::chrono::milliseconds(1);                    // or when nothing came for this long
inline constexpr std::size_t kMaxQueued = 256 * 1024;  // beyond this a caller is not reading
inline constexpr auto kExitFlushLimit = std::chrono::milliseconds(500);         // a dead line must not hold up the end
inline constexpr auto kCloseFlushLimit = std::chrono::seconds(2);
inline constexpr int kHeldByteGraceMs = 50;  // a raw 255 with nothing behind it
inline constexpr int kCarrierSliceMs = 500;  // carrier checks while waiting on a modem line
inline constexpr std::size_t kReadChunk = 4096;
inline constexpr int kMaxPieces = 16;  // chunks handed to one send call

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
    // eventfd: COMRXWAKE makes a COMRXWAIT return at once. Never closed, as
    // a waiter may still poll it after COMCLOSE.
    int rx_wake_fd = -1;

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

DriverState& driver();

// ---- line set-up (line_setup.cpp) -------------------------------------------

// The registered line of `handle`, or none.
Line* find_line(uint16_t handle);
bool is_socket(const Line& line);
// What the descriptor is: none when it is not open.
LineKind classify(int fd);
// Keep-alive, the user time-out and no Nagle on a caller's TCP socket.
void set_tcp_options(int fd);
bool hang_up_seen(short revents);
// A modem line's DCD.
bool carrier_up(const Line& line);

// ---- sending (send.cpp) ------------------------------------------------------

void mark_dead(Line& line);
void wake_sender(Line& line);
// Hands `limit` queued bytes to the kernel; see send.cpp.
bool send_queued(Line& line, uint64_t limit, bool block);
// Asks the sender to send everything queued now.
void request_flush(Line& line);
// The line's sender thread.
void run_sender(Line* line);
// Waits until everything queued has left, the line is gone, or the limit passes.
void flush_line(Line& line, Clock::duration limit);

// ---- receiving (receive.cpp) -------------------------------------------------

std::size_t rx_count(const Line& line);
enum class FillResult { timeout, progress, woken };
// Reads what the line has into the empty receive buffer, waiting up to
// timeout_ms (-1: without end); `wakeable`: COMRXWAKE ends the wait (woken).
FillResult fill(Line& line, int timeout_ms, bool wakeable = false);
// Waits for a byte in the receive buffer (timeout_ms < 0: without end);
// false at the time-out, or when the line has dropped and nothing is left.
// With `woken` given, COMRXWAKE cuts the wait short too: false, *woken true.
bool wait_for_byte(Line& line, int32_t timeout_ms, bool* woken = nullptr);
int take_byte(Line& line);

}  // namespace comm_driver
