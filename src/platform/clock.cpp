#include "platform/clock.h"

#include <time.h>

#include <atomic>
#include <cerrno>
#include <ctime>

namespace {

std::atomic<ClockSource> source{system_time};
std::atomic<int64_t> cadence_start{0};

int64_t monotonic_ns() {
    timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return static_cast<int64_t>(t.tv_sec) * 1000000000 + t.tv_nsec;
}

}  // namespace

int64_t monotonic_ms() { return monotonic_ns() / 1000000; }

void pause_ms(long ms) {
    timespec pause = {ms / 1000, (ms % 1000) * 1000000L};
    while (nanosleep(&pause, &pause) != 0 && errno == EINTR) {
    }
}

uint32_t system_time() { return static_cast<uint32_t>(std::time(nullptr)); }

uint32_t clock_now() { return source.load(std::memory_order_relaxed)(); }

void set_clock(ClockSource s) { source.store(s ? s : system_time); }

void start_cadence() {
    int64_t none = 0;
    cadence_start.compare_exchange_strong(none, monotonic_ns());
}

int64_t cadence_start_ns() { return cadence_start.load(); }

int64_t ticks_passed() {
    int64_t start = cadence_start.load();
    if (start == 0) return 0;
    return (monotonic_ns() - start) / (int64_t{kTickMs} * 1000000);
}

int32_t ms_to_next_tick() {
    int64_t start = cadence_start.load();
    if (start == 0) return kTickMs;
    constexpr int64_t kTickNs = int64_t{kTickMs} * 1000000;
    int64_t into = (monotonic_ns() - start) % kTickNs;
    int64_t left_ms = (kTickNs - into + 999999) / 1000000;
    return static_cast<int32_t>(left_ms < 1 ? 1 : left_ms);
}
