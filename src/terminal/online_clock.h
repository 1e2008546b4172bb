// The ten-second online clock: the instance semaphore that the timer clears
// every ten seconds, and the work of one tick (carrier, time limit, the
// remaining minutes at column 75 of row 10). The work runs on the main
// thread inside wait_key, never on the timer.
#pragma once

#include <cstdint>

#include "platform/semaphores.h"

// Takes the first free instance name "\SEM\KISTRN0".."\SEM\KISTRN99" (none
// free: the process ends with exit code 100), sets the instance semaphore
// and starts the timer.
void start_online_clock();

// Cleared by the timer on each tick; wait_key waits for it with the keys.
RamSemaphore& tick_semaphore();

// At the start of every key wait: the first one starts the display period.
void begin_key_wait();

// One tick's work. Returns 1 when the time limit has passed (the quit flag
// is then set), else 0. A lost carrier ends the run through fatal_exit(kExitLineLost).
int16_t run_tick();

// Test access: where the current time comes from, and the state of a fresh
// process.
using TimeSource = uint32_t (*)();
void set_time_source(TimeSource source);
void reset_online_clock();
