// The key wait and the ten-second online clock.
#pragma once

#include <cstdint>

// Starts the reader thread, takes an instance number and starts the timer.
// When the system refuses the thread or the timer, the run ends through
// the fatal path with exit code 8.
void start_input();

// What wait_key returns once the time limit has passed; the quit flag is
// then set. A typed byte 255 gives the same code without the flag.
inline constexpr uint16_t kTimeUpKey = 255;

// Blocks until a key comes or the time is up; returns a KeyCode, never 0.
uint16_t wait_key();

// As wait_key, and also returns 255 at the first tick at or after
// `deadline` (seconds since 1970, on the online clock).
uint16_t wait_key_until(uint32_t deadline);
