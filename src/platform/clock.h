// The run's one clock: the time of day in seconds since 1970 that the game
// reads (its start, the time limit, the idle limit, the minutes shown, the
// dialogs' and the name prompt's deadlines), which tests replace; and the
// ten-second cadence on which every timer of the run ends (the online
// clock's tick, the reader's slice), so that an idle door wakes once a
// period, not once for each of them.
#pragma once

#include <cstdint>

// Seconds since 1970, 32-bit as the game keeps them, from the system.
uint32_t system_time();

// The clock the run reads: system_time unless a test has put in its own.
using ClockSource = uint32_t (*)();
uint32_t clock_now();
// nullptr puts system_time back.
void set_clock(ClockSource source);

// Milliseconds on CLOCK_MONOTONIC from a fixed moment, to measure waits.
int64_t monotonic_ms();
// Pauses the calling thread for `ms` milliseconds; a signal does not cut the
// pause short.
void pause_ms(long ms);

// The cadence: a tick every kTickMs from the moment it starts (the online
// clock starts it). Milliseconds until its next tick, 1 to kTickMs; kTickMs
// while it has not started.
inline constexpr int32_t kTickMs = 10000;
void start_cadence();
int32_t ms_to_next_tick();
// The number of ticks since the cadence started (0 before it starts).
int64_t ticks_passed();
// The cadence's start on CLOCK_MONOTONIC in nanoseconds, 0 before it starts.
int64_t cadence_start_ns();
