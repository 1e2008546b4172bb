// Key sources: the reader thread's two readers, the key handover, the drop
// of type-ahead and the caller's line input.
#include "terminal/input.h"

#include <atomic>

#include "comm/comm.h"
#include "platform/clock.h"
#include "platform/console.h"
#include "platform/console_in.h"
#include "platform/exit_codes.h"
#include "platform/process.h"
#include "platform/scan_codes.h"
#include "run/run_end.h"
#include "run/run_state.h"
#include "terminal/key_handover.h"
#include "terminal/online_clock.h"
#include "terminal/output.h"

KeyHandover handover;

namespace {

constexpr uint8_t kEsc = 27;
constexpr uint8_t kCr = 13;
constexpr uint8_t kBackspace = 8;
constexpr uint8_t kDel = 127;
constexpr int kLineWanted = -1;

// Who reads the caller's line once the reader thread runs.
struct LineHolder {
    bool to_main = false;             // set by start_input before the reader starts
    std::atomic<bool> wanted{false};  // the main thread has asked for the line
    RamSemaphore given{true};         // cleared by the reader once it has let go
    RamSemaphore never{true};         // the reader parks on it for good
    bool with_main = false;           // main thread only: the line is its own
};

LineHolder line;

uint16_t upper(uint16_t c) { return c >= 'a' && c <= 'z' ? static_cast<uint16_t>(c - 32) : c; }

// The next byte from the caller. A lost carrier ends the whole process at
// once, from whichever thread waits here; so does a `deadline` (seconds
// since 1970, 0 for none) that has passed, seen after each empty slice.
// With `may_yield`, kLineWanted once the main thread has asked for the line.
int wait_for_byte(uint32_t deadline = 0, bool may_yield = false) {
    for (;;) {
        if (may_yield && line.wanted.load()) return kLineWanted;
        // The line is watched in slices, the carrier tested after each empty
        // one. They end on the online clock's cadence (before it starts, each
        // is the whole kTickMs), so an idle door wakes once a period.
        int answer = comm.rxwait(this_run.comm_handle, ms_to_next_tick());
        // A wake-up is the main thread asking for the line, or an end it is
        // told of: no slice, no tick.
        if (answer == kRxWoken) continue;
        bool empty = answer == kRxTimeout;
        if (empty) {
            if (!comm.isonline(this_run.comm_handle)) end_from_thread(kExitHungUp);
            if (deadline != 0 && clock_now() > deadline) end_from_thread(kExitHungUp);
        }
        reader_tick(empty);
        if (empty) continue;
        int byte = comm.getc(this_run.comm_handle);
        if (byte >= 0 && byte <= 255) return byte;
        // The driver said a byte was there but had none: never spin on a
        // line that has gone.
        if (!comm.isonline(this_run.comm_handle)) end_from_thread(kExitHungUp);
    }
}

void hand_over(uint16_t key) {
    handover.key_word = key;
    sem_set(handover.key_taken);
    sem_clear(handover.key_ready);
    sem_wait(handover.key_taken, kWaitForever);
}

// One byte of the caller's keys: a byte, or a cursor key's ESC [ A..D. The
// key it completes, or 0 while a sequence goes on and for what is dropped
// (a NUL, ESC and the byte after it unless that is "[", ESC [ and any
// other third byte).
uint16_t decode_remote(RemoteKeys& keys, uint8_t b) {
    switch (keys.state) {
        case 0:
            if (b != kEsc) return upper(b);
            keys.state = 1;
            return 0;
        case 1:
            keys.state = b == '[' ? 2 : 0;
            return 0;
    }
    keys.state = 0;
    switch (b) {
        case 'A': return '8';
        case 'B': return '2';
        case 'C': return '6';
        case 'D': return '4';
    }
    return 0;
}

// The reader lets go of the line, between two bytes; what it has decoded of
// a sequence stays in handover.keys for the main thread.
[[noreturn]] void give_up_line() {
    sem_clear(line.given);
    for (;;) sem_wait(line.never, kWaitForever);
}

}  // namespace

void release_reader() {
    sem_set(handover.key_ready);
    sem_clear(handover.key_taken);
}

void keyboard_reader() {
    for (;;) {
        uint8_t code = console_read_key();
        uint16_t key;
        if (code == kPrefixFunction || code == kPrefixGrey)
            key = static_cast<uint16_t>(console_read_key() << 8);
        else
            key = upper(code);
        hand_over(key);
    }
}

void remote_reader() {
    for (;;) {
        int byte = wait_for_byte(0, line.to_main);
        if (byte == kLineWanted) give_up_line();
        uint16_t key = decode_remote(handover.keys, static_cast<uint8_t>(byte));
        if (key != 0) hand_over(key);
    }
}

void choose_key_path() {
    line.to_main = this_run.remote && comm.rxwake != nullptr;
    // An end that another thread asks for must reach a key wait on the line.
    if (line.to_main) set_end_waker([] { comm.rxwake(this_run.comm_handle); });
}

bool key_wait_reads_line() { return line.to_main; }

bool main_holds_line() { return line.with_main; }

RamSemaphore& request_line() {
    if (!line.wanted.exchange(true)) comm.rxwake(this_run.comm_handle);
    return line.given;
}

void hold_line() { line.with_main = true; }

uint16_t read_line_key(int32_t most_ms) {
    for (;;) {
        int32_t slice = ms_to_next_tick();
        if (most_ms >= 0 && most_ms < slice) slice = most_ms;
        // As the reader waits: the carrier tested after each empty slice, a
        // slice that ends on the cadence a tick. A wake-up is none of them.
        int answer = comm.rxwait(this_run.comm_handle, slice);
        if (answer == kRxWoken) return 0;
        bool empty = answer == kRxTimeout;
        if (empty && !comm.isonline(this_run.comm_handle)) end_from_thread(kExitHungUp);
        bool ticked = reader_tick(empty);
        // A slice without work for the clock wakes this thread only.
        if (empty && (ticked || most_ms >= 0)) return 0;
        if (empty) continue;
        int byte = comm.getc(this_run.comm_handle);
        if (byte < 0 || byte > 255) {
            if (!comm.isonline(this_run.comm_handle)) end_from_thread(kExitHungUp);
            continue;
        }
        uint16_t key = decode_remote(handover.keys, static_cast<uint8_t>(byte));
        if (key != 0) return key;
        if (ticked) return 0;  // a caller who floods the line still meets the clock
    }
}

void flush_input() {
    console_show();  // the wait below is a pause the local view must not lag
    if (line.with_main) {
        // No reader has read ahead: a key that is complete within 10 ms is
        // the one it would have announced.
        int64_t until = monotonic_ms() + 10;
        for (;;) {
            int64_t left = until - monotonic_ms();
            if (left <= 0) return;
            int answer = comm.rxwait(this_run.comm_handle, static_cast<int32_t>(left));
            if (answer == kRxTimeout || answer == kRxWoken) continue;
            int byte = comm.getc(this_run.comm_handle);
            if (byte < 0 || byte > 255) return;
            if (decode_remote(handover.keys, static_cast<uint8_t>(byte)) != 0) break;
        }
        while (comm.incount(this_run.comm_handle) > 0) comm.getc(this_run.comm_handle);
        return;
    }
    if (sem_wait(handover.key_ready, 10) == kSemTimeout) return;
    // The reader is parked until released: the source is ours meanwhile.
    if (this_run.remote) {
        while (comm.incount(this_run.comm_handle) > 0) comm.getc(this_run.comm_handle);
    } else {
        while (console_key_waiting()) console_read_key();
    }
    release_reader();
}

int16_t read_remote_line(char* buffer, int16_t max, uint32_t deadline) {
    int16_t i = 0;
    for (;;) {
        flush_output();
        auto b = static_cast<uint8_t>(wait_for_byte(deadline));
        // Bytes that never finish the line do not hold it open either.
        if (deadline != 0 && clock_now() > deadline) end_from_thread(kExitHungUp);
        // DEL is the Backspace key of many terminal programs.
        if (b == kBackspace || b == kDel) {
            if (i > 0) {
                put_string("\b \b");
                --i;
            }
            continue;
        }
        if (b != kCr && !(b >= 32 && b < kDel && i < max)) continue;
        buffer[i++] = static_cast<char>(b);
        comm.putc(this_run.comm_handle, b);
        if (b == kCr) break;
    }
    buffer[i - 1] = '\n';
    buffer[i] = 0;
    comm.putc(this_run.comm_handle, '\n');
    flush_output();  // the line is complete; what comes next may take a while
    return i;
}
