// The key wait and the ten-second online clock.
#pragma once

#include <cstdint>

// Starts the reader thread, takes an instance number and starts the timer.
void start_input();

// Blocks until a key comes or the time is up; returns a KeyCode, never 0.
uint16_t wait_key();
