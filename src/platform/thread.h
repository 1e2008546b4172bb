// Threads of the process: the reader and the periodic timer. Both run until
// the process ends and are never joined.
#pragma once

#include <atomic>
#include <cstdint>

#include "platform/semaphores.h"

using ThreadFunction = void (*)();

// Starts a detached thread; false when the system refuses, with errno
// saying why.
[[nodiscard]] bool start_thread(ThreadFunction function);

// Wakes every period_ms milliseconds, counted from `start_ns` on
// CLOCK_MONOTONIC (so a late wake-up does not shift the ones after it), on a
// thread of its own until the process ends, and clears `sem` when the run's
// clock has reached `*due` (seconds since 1970): a tick with nothing to do
// wakes no one else. false when the system refuses the thread, with errno
// saying why.
[[nodiscard]] bool start_periodic_timer(uint32_t period_ms, int64_t start_ns, RamSemaphore& sem,
                                        const std::atomic<uint32_t>& due);
