// The ten-second online clock: the instance semaphore that the timer clears
// every ten seconds, and the work of one tick (carrier, time limit, the
// remaining minutes at column 75 of row 10). The work runs on the main
// thread inside wait_key, never on the timer.
#pragma once

#include <cstdint>

#include "platform/semaphores.h"

// Takes the first free instance name "\SEM\KISTRN0".."\SEM\KISTRN99" (or up
// to the count KISTRON_INSTANCES gives; none free: the process ends with
// exit code 100), sets the instance semaphore
// and starts the timer (refused: the fatal path, exit code 8).
void start_online_clock();

// Cleared at a tick that has work for the main thread; wait_key waits for
// it with the keys. The ticks fall on the run's ten-second cadence: a local
// run's timer, or in a remote run the reader's slices, which end on it.
RamSemaphore& tick_semaphore();

// Main thread, before each wait: from which second on a tick has work (the
// idle limit, the time limit, the minutes shown, `deadline` when not 0). A
// tick before it wakes no one; the carrier is tested at every one all the
// same, by the reader that waits on the line.
void plan_ticks(uint32_t deadline);

// Whether a tick now has work for the main thread, as plan_ticks last said.
bool tick_has_work();

// The reader (or the key wait that reads the line itself), after each wait
// on the line: a slice that ended empty, or a tick of the cadence that
// passed while bytes came, is a tick. True when it had work and cleared the
// tick semaphore.
bool reader_tick(bool slice_ended);

// At the start of every key wait: the first one starts the display period
// and the caller's idle time.
void begin_key_wait();

// A key came: the caller is not idle.
void note_key();

// One tick's work. True when the time limit has passed, or in a remote run
// when the caller has pressed no key for longer than the idle limit (the
// quit flag is then set). A lost carrier ends the run through
// fatal_exit(kExitLineLost).
bool run_tick();

// How many copies may run at once, each with an instance name of its own:
// 100, or what KISTRON_INSTANCES says for a host that runs more (a door
// server), 1 to kMostInstances. A value that is not such a number is named
// on standard error and 100 is used. Read by start_online_clock.
inline constexpr int32_t kDefaultInstances = 100;
inline constexpr int32_t kMostInstances = 100000;
int32_t instance_count();

// The idle limit, from KISTRON_IDLE_MINUTES (0: none; unset:
// kDefaultIdleMinutes). A value that is not a number of minutes is named on
// standard error and the default is used. Read by start_online_clock for a
// remote run, for a local one whose console is not the sysop's own
// (console_may_be_sysops), and for every run while the variable is set.
inline constexpr int32_t kDefaultIdleMinutes = 10;
int32_t idle_limit_seconds();

// Test access: the state of a fresh process, the system's clock included.
void reset_online_clock();
