#include "platform/thread.h"

#include <pthread.h>
#include <time.h>

#include <cerrno>

#include "platform/clock.h"

namespace {

// The reader needs little, but libc calls (poll, the comm driver) do need
// more than a bare few kilobytes.
constexpr size_t kStackSize = 256 * 1024;

struct TimerArgs {
    uint32_t period_ms;
    int64_t start_ns;
    RamSemaphore* sem;
    const std::atomic<uint32_t>* due;
};

void* run_function(void* arg) {
    reinterpret_cast<ThreadFunction>(arg)();
    return nullptr;
}

void* run_timer(void* arg) {
    TimerArgs args = *static_cast<TimerArgs*>(arg);
    delete static_cast<TimerArgs*>(arg);
    timespec next{static_cast<time_t>(args.start_ns / 1000000000), static_cast<long>(args.start_ns % 1000000000)};
    for (;;) {
        next.tv_sec += args.period_ms / 1000;
        next.tv_nsec += static_cast<long>(args.period_ms % 1000) * 1000000L;
        if (next.tv_nsec >= 1000000000L) {
            next.tv_sec += 1;
            next.tv_nsec -= 1000000000L;
        }
        while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &next, nullptr) == EINTR) {
        }
        if (clock_now() >= args.due->load()) sem_clear(*args.sem);
    }
}

bool start_detached(void* (*entry)(void*), void* arg) {
    pthread_attr_t attr;
    pthread_attr_init(&attr);
    pthread_attr_setstacksize(&attr, kStackSize);
    pthread_attr_setdetachstate(&attr, PTHREAD_CREATE_DETACHED);
    pthread_t id;
    int result = pthread_create(&id, &attr, entry, arg);
    pthread_attr_destroy(&attr);
    if (result != 0) errno = result;
    return result == 0;
}

}  // namespace

bool start_thread(ThreadFunction function) {
    return start_detached(run_function, reinterpret_cast<void*>(function));
}

bool start_periodic_timer(uint32_t period_ms, int64_t start_ns, RamSemaphore& sem,
                          const std::atomic<uint32_t>& due) {
    auto* args = new TimerArgs{period_ms, start_ns, &sem, &due};
    if (start_detached(run_timer, args)) return true;
    int error = errno;
    delete args;
    errno = error;
    return false;
}
