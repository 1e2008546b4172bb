// RAM semaphores of the process, as the key handover and the clock use them.
// A semaphore is either set or clear; a wait returns once it is clear and
// does not change it. A clear wakes only the threads that wait for that
// semaphore, each sleeping on a futex word of its own, so handing a key
// over costs one wake call for the one thread that can go on and one wait.
#pragma once

#include <cstdint>

struct SemaphoreWaiter;

struct RamSemaphore {
    bool set = false;  // guarded by the semaphores' lock; clear at load
    SemaphoreWaiter* waiters = nullptr;  // the threads waiting now, linked through their entries
};

// The answer of sem_wait when the time-out passed first.
inline constexpr int kSemTimeout = 121;
// A time-out that never passes.
inline constexpr int32_t kWaitForever = -1;

void sem_set(RamSemaphore& sem);
// Clears the semaphore and lets every thread waiting for it go on.
void sem_clear(RamSemaphore& sem);
// 0 as soon as the semaphore is clear, kSemTimeout once timeout_ms passed.
int sem_wait(RamSemaphore& sem, int32_t timeout_ms);
// Waits without end until one of the list is clear; returns its index (the
// lowest when several are).
int sem_mux_wait(RamSemaphore* const* list, int count);
