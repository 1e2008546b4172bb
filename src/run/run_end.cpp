#include "run/run_end.h"

#include <atomic>

#include "platform/clock.h"
#include "platform/process.h"

namespace {

// How long another thread's end waits for the main thread when no save is in
// progress (the main thread reaches a key wait or an output byte in far less),
// and at most while one is.
constexpr long kGraceMs = 2000;
constexpr long kSaveMs = 30000;
constexpr long kPollMs = 10;

struct RunEnds {
    std::atomic<int> claimed{-1};
    std::atomic<bool> requested{false};
    std::atomic<bool> through_main{false};
    std::atomic<bool> saving{false};
    std::atomic<KeepWork> keeper{nullptr};
    std::atomic<EndWaker> waker{nullptr};
    bool kept = false;     // main thread only
    bool keeping = false;  // main thread only
    RamSemaphore wake{true};
};

RunEnds ends;

thread_local bool on_main_thread = false;

[[noreturn]] void wait_for_ever() {
    for (;;) pause_ms(1000000);
}

// Another thread's end, or one from the main thread through a platform path.
[[noreturn]] void end_from_other_thread(int code) {
    if (on_main_thread) end_run(code);
    if (!claim_end(code)) wait_for_ever();  // the end that began first goes on
    if (!ends.through_main.load()) end_process(code);
    ends.requested.store(true);
    sem_clear(ends.wake);
    if (EndWaker wake = ends.waker.load()) wake();
    long waited = 0;
    while (waited < kSaveMs && (waited < kGraceMs || ends.saving.load())) {
        pause_ms(kPollMs);
        waited += kPollMs;
    }
    end_process(code);
}

}  // namespace

void start_run_ends() {
    on_main_thread = true;
    set_thread_end_handler(end_from_other_thread);
}

void hand_ends_to_main_thread() { ends.through_main.store(true); }

void set_work_keeper(KeepWork keep) { ends.keeper.store(keep); }

void note_saving(bool saving) { ends.saving.store(saving); }

bool claim_end(int code) {
    int none = -1;
    return ends.claimed.compare_exchange_strong(none, code);
}

int claimed_end() { return ends.claimed.load(); }

bool end_requested() { return ends.requested.load(); }

RamSemaphore& end_semaphore() { return ends.wake; }

void set_end_waker(EndWaker wake) { ends.waker.store(wake); }

void keep_work() {
    if (ends.kept) return;
    ends.kept = true;
    ends.keeping = true;
    KeepWork keep = ends.keeper.load();
    if (keep) keep();
    ends.keeping = false;
}

bool keeping_work() { return ends.keeping; }

void end_run(int code) {
    if (!claim_end(code)) code = claimed_end();
    keep_work();
    end_process(code);
}

void serve_requested_end() { end_run(claimed_end()); }
