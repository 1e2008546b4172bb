// The key wait and the ten-second online clock.
#include "terminal/keywait.h"

#include "game/game_state.h"
#include "platform/console_in.h"
#include "platform/thread.h"
#include "terminal/input.h"
#include "terminal/key_handover.h"
#include "terminal/online_clock.h"

namespace {

constexpr uint16_t kTimeUp = 255;

// Keys without a character, by scan code.
uint16_t scan_key(uint8_t scan) {
    switch (scan) {
        case 72: return '8';
        case 75: return '4';
        case 77: return '6';
        case 80: return '2';
    }
    return '?';
}

}  // namespace

void start_input() {
    sem_set(handover.key_ready);
    if (game.remote) {
        start_thread(remote_reader);
    } else {
        console_enter_raw();
        start_thread(keyboard_reader);
    }
    start_online_clock();
}

uint16_t wait_key() {
    begin_key_wait();
    RamSemaphore* list[2] = {&handover.key_ready, &tick_semaphore()};
    for (;;) {
        if (sem_mux_wait(list, 2) == 0) {
            uint16_t word = handover.key_word;
            auto low = static_cast<uint8_t>(word & 0xFF);
            uint16_t key = low != 0 ? low : scan_key(static_cast<uint8_t>(word >> 8));
            release_reader();
            return key;
        }
        sem_set(tick_semaphore());
        if (run_tick()) return kTimeUp;
    }
}
