// Threads of the process: the reader and the periodic timer. Both run until
// the process ends and are never joined.
#pragma once

#include <cstdint>

#include "platform/semaphores.h"

using ThreadFunction = void (*)();

// Starts a detached thread; false when the system refuses, with errno
// saying why.
[[nodiscard]] bool start_thread(ThreadFunction function);

// Clears `sem` every period_ms milliseconds, on a thread of its own, from
// now until the process ends. Ticks are counted from the start, so a late
// wake-up does not shift the ones after it. false when the system refuses
// the thread, with errno saying why.
[[nodiscard]] bool start_periodic_timer(uint32_t period_ms, RamSemaphore& sem);
