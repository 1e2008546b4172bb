#include "platform/semaphores.h"

#include <chrono>
#include <condition_variable>
#include <mutex>

namespace {

struct SemaphoreLock {
    std::mutex mutex;
    std::condition_variable changed;  // notified on every clear
};

// Never destroyed: the reader and the timer thread may still wait on it
// while the process ends.
SemaphoreLock& lock() {
    static SemaphoreLock* instance = new SemaphoreLock;
    return *instance;
}

}  // namespace

void sem_set(RamSemaphore& sem) {
    std::lock_guard guard(lock().mutex);
    sem.set = true;
}

void sem_clear(RamSemaphore& sem) {
    SemaphoreLock& l = lock();
    {
        std::lock_guard guard(l.mutex);
        sem.set = false;
    }
    l.changed.notify_all();
}

int sem_wait(RamSemaphore& sem, int32_t timeout_ms) {
    SemaphoreLock& l = lock();
    std::unique_lock guard(l.mutex);
    if (timeout_ms < 0) {
        l.changed.wait(guard, [&] { return !sem.set; });
        return 0;
    }
    bool clear = l.changed.wait_for(guard, std::chrono::milliseconds(timeout_ms),
                                    [&] { return !sem.set; });
    return clear ? 0 : kSemTimeout;
}

int sem_mux_wait(RamSemaphore* const* list, int count) {
    SemaphoreLock& l = lock();
    std::unique_lock guard(l.mutex);
    int found = -1;
    l.changed.wait(guard, [&] {
        for (int i = 0; i < count; ++i)
            if (!list[i]->set) {
                found = i;
                return true;
            }
        return false;
    });
    return found;
}
