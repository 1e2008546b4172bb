// Key sources: the reader thread's two readers, the key handover, the drop
// of type-ahead and the caller's line input.
#include "terminal/input.h"

#include "comm/comm.h"
#include "platform/clock.h"
#include "platform/console.h"
#include "platform/console_in.h"
#include "platform/exit_codes.h"
#include "platform/process.h"
#include "platform/scan_codes.h"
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

uint16_t upper(uint16_t c) { return c >= 'a' && c <= 'z' ? static_cast<uint16_t>(c - 32) : c; }

// The next byte from the caller. A lost carrier ends the whole process at
// once, from whichever thread waits here; so does a `deadline` (seconds
// since 1970, 0 for none) that has passed, seen after each empty slice.
uint8_t wait_for_byte(uint32_t deadline = 0) {
    for (;;) {
        // The line is watched in slices, the carrier tested after each empty
        // one. They end on the online clock's cadence (before it starts, each
        // is the whole kTickMs), so an idle door wakes once a period.
        bool empty = comm.rxwait(this_run.comm_handle, ms_to_next_tick()) == kRxTimeout;
        if (empty) {
            if (!comm.isonline(this_run.comm_handle)) end_from_thread(kExitHungUp);
            if (deadline != 0 && clock_now() > deadline) end_from_thread(kExitHungUp);
        }
        reader_tick(empty);
        if (empty) continue;
        int byte = comm.getc(this_run.comm_handle);
        if (byte >= 0 && byte <= 255) return static_cast<uint8_t>(byte);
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

// A key from the caller: a byte, or a cursor key's ESC [ A..D; 0 for what
// is dropped.
uint16_t next_remote_key() {
    uint8_t b = wait_for_byte();
    if (b != kEsc) return upper(b);
    if (wait_for_byte() != '[') return 0;
    switch (wait_for_byte()) {
        case 'A': return '8';
        case 'B': return '2';
        case 'C': return '6';
        case 'D': return '4';
    }
    return 0;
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
        uint16_t key = next_remote_key();
        if (key != 0) hand_over(key);
    }
}

void flush_input() {
    console_show();  // the wait below is a pause the local view must not lag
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
        uint8_t b = wait_for_byte(deadline);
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
