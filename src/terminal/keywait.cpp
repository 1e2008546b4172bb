// The key wait and the ten-second online clock.
#include "terminal/keywait.h"

#include <cerrno>

#include "platform/clock.h"
#include "platform/console_in.h"
#include "platform/exit_codes.h"
#include "platform/scan_codes.h"
#include "platform/thread.h"
#include "run/fatal.h"
#include "run/run_end.h"
#include "run/run_state.h"
#include "terminal/input.h"
#include "terminal/key_handover.h"
#include "terminal/online_clock.h"
#include "terminal/output.h"

namespace {

// Keys without a character, by scan code.
uint16_t scan_key(uint8_t scan) {
    switch (scan) {
        case kScanUp: return '8';
        case kScanLeft: return '4';
        case kScanRight: return '6';
        case kScanDown: return '2';
    }
    return '?';
}

// Main thread: the last key wait took a key that was there before a tick
// that was due.
bool line_tick_deferred = false;

}  // namespace

void start_input() {
    sem_set(handover.key_ready);
    choose_key_path();
    bool started;
    if (this_run.remote) {
        started = start_thread(remote_reader);
    } else {
        console_enter_raw();
        started = start_thread(keyboard_reader);
    }
    // Without its reader the door would wait for keys that never come.
    if (!started) fatal_refusal("the reader thread", errno, kExitNoThread);
    start_online_clock();
}

uint16_t wait_key() { return wait_key_until(0); }

uint16_t wait_key_until(uint32_t deadline) {
    begin_key_wait();
    // A key that has come is taken before an end that another thread asks
    // for: it may be the push that solves the level.
    RamSemaphore* list[4] = {&handover.key_ready, &tick_semaphore(), &end_semaphore(), nullptr};
    int count = 3;
    for (;;) {
        plan_ticks(deadline);
        flush_output();
        int entry;
        if (main_holds_line()) {
            // The line is this thread's. A key that is there is taken before
            // an end another thread asks for, and before a tick that is due,
            // though for one key only, so that a caller who keeps typing
            // still meets the clock.
            bool tick_due = sem_wait(tick_semaphore(), 0) == 0;
            if (end_requested() || (tick_due && !line_tick_deferred)) {
                uint16_t key = read_line_key(0);
                if (key != 0) {
                    line_tick_deferred = tick_due;
                    note_key();
                    return key;
                }
                if (end_requested()) serve_requested_end();
            }
            line_tick_deferred = false;
            if (!tick_due) {
                uint16_t key = read_line_key(-1);
                if (key != 0) {
                    note_key();
                    return key;
                }
                continue;
            }
            entry = 1;
        } else {
            if (key_wait_reads_line()) {
                list[3] = &request_line();
                count = 4;
            }
            entry = sem_mux_wait(list, count);
        }
        if (entry == 2) serve_requested_end();
        if (entry == 3) {
            hold_line();
            continue;
        }
        if (entry == 0) {
            uint16_t word = handover.key_word;
            auto low = static_cast<uint8_t>(word & 0xFF);
            uint16_t key = low != 0 ? low : scan_key(static_cast<uint8_t>(word >> 8));
            release_reader();
            note_key();
            return key;
        }
        sem_set(tick_semaphore());
        if (run_tick()) return kTimeUpKey;
        if (deadline != 0 && clock_now() >= deadline) return kTimeUpKey;
    }
}
