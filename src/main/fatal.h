#pragma once

#include <cstdint>

// The error screen on the local console, then the end of the process with
// `number` as its exit code. Main thread only; entered at most once.
[[noreturn]] void fatal_exit(int16_t number);
