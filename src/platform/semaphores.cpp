#include "platform/semaphores.h"

#include <linux/futex.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <mutex>

namespace {

// A thread's wake-up word, on which it sleeps with the kernel's futex: a
// handover costs one wake call for the thread that can go on, and one wait.
struct WakeSlot {
    std::atomic<uint32_t> word{0};  // kArmed while its thread may sleep on it
    WakeSlot* next_free = nullptr;
};

constexpr uint32_t kIdle = 0;
constexpr uint32_t kArmed = 1;
constexpr uint32_t kWoken = 2;

}  // namespace

// One entry per semaphore a thread waits for; all of a thread's entries
// share its word.
struct SemaphoreWaiter {
    WakeSlot* slot;
    SemaphoreWaiter* next;
};

namespace {

constexpr int kMaxList = 8;

// Never destroyed: the reader and the timer thread may still wait while the
// process ends.
std::mutex& lock() {
    static std::mutex* instance = new std::mutex;
    return *instance;
}

// A clear wakes after it has let go of the lock, so the woken thread does
// not wake only to wait for the lock; the word may then belong to a thread
// that has stopped waiting, or ended. So words are never freed: a thread
// that ends hands its own back for the next thread to use, and a late wake
// is at worst a spurious one, which every wait's test absorbs.
WakeSlot* free_slots = nullptr;  // guarded by lock()

struct SlotHolder {
    WakeSlot* slot = nullptr;
    ~SlotHolder() {
        if (!slot) return;
        std::lock_guard guard(lock());
        slot->next_free = free_slots;
        free_slots = slot;
    }
};

thread_local SlotHolder holder;

// Call without the lock held.
WakeSlot& own_slot() {
    if (!holder.slot) {
        std::lock_guard guard(lock());
        if (free_slots) {
            holder.slot = free_slots;
            free_slots = free_slots->next_free;
        } else {
            holder.slot = new WakeSlot;
        }
    }
    return *holder.slot;
}

void futex_wake(std::atomic<uint32_t>& word) {
    syscall(SYS_futex, reinterpret_cast<uint32_t*>(&word), FUTEX_WAKE_PRIVATE, 1, nullptr, nullptr, 0);
}

// Sleeps while the word is armed, at most until `deadline` (CLOCK_MONOTONIC)
// when one is given. false once the deadline has passed.
bool futex_sleep(std::atomic<uint32_t>& word, const timespec* deadline) {
    while (word.load() == kArmed) {
        timespec left{};
        if (deadline) {
            timespec now;
            clock_gettime(CLOCK_MONOTONIC, &now);
            long long ns = (static_cast<long long>(deadline->tv_sec) - now.tv_sec) * 1000000000LL +
                           (deadline->tv_nsec - now.tv_nsec);
            if (ns <= 0) return false;
            left = {static_cast<time_t>(ns / 1000000000LL), static_cast<long>(ns % 1000000000LL)};
        }
        syscall(SYS_futex, reinterpret_cast<uint32_t*>(&word), FUTEX_WAIT_PRIVATE, kArmed,
                deadline ? &left : nullptr, nullptr, 0);
    }
    return true;
}

void enter(RamSemaphore& sem, SemaphoreWaiter& entry) {
    entry.next = sem.waiters;
    sem.waiters = &entry;
}

void leave(RamSemaphore& sem, SemaphoreWaiter& entry) {
    for (SemaphoreWaiter** at = &sem.waiters; *at; at = &(*at)->next)
        if (*at == &entry) {
            *at = entry.next;
            return;
        }
}

// Waits until one of the list is clear, or the deadline passes; returns the
// index of the lowest clear one, or -1 at the deadline.
int wait_list(RamSemaphore* const* list, int count, const timespec* deadline) {
    WakeSlot& slot = own_slot();
    if (count > kMaxList) count = kMaxList;
    SemaphoreWaiter entries[kMaxList];
    std::unique_lock guard(lock());
    for (;;) {
        for (int i = 0; i < count; ++i)
            if (!list[i]->set) return i;
        slot.word.store(kArmed);
        for (int i = 0; i < count; ++i) {
            entries[i] = {&slot, nullptr};
            enter(*list[i], entries[i]);
        }
        guard.unlock();
        bool in_time = futex_sleep(slot.word, deadline);
        guard.lock();
        for (int i = 0; i < count; ++i) leave(*list[i], entries[i]);
        slot.word.store(kIdle);
        if (!in_time) {
            for (int i = 0; i < count; ++i)
                if (!list[i]->set) return i;
            return -1;
        }
    }
}

}  // namespace

void sem_set(RamSemaphore& sem) {
    std::lock_guard guard(lock());
    sem.set = true;
}

void sem_clear(RamSemaphore& sem) {
    WakeSlot* wake[kMaxList];
    int n = 0;
    {
        std::lock_guard guard(lock());
        sem.set = false;
        for (SemaphoreWaiter* w = sem.waiters; w && n < kMaxList; w = w->next)
            if (w->slot->word.exchange(kWoken) == kArmed) wake[n++] = w->slot;
    }
    for (int i = 0; i < n; ++i) futex_wake(wake[i]->word);
}

int sem_wait(RamSemaphore& sem, int32_t timeout_ms) {
    RamSemaphore* list[1] = {&sem};
    if (timeout_ms < 0) return wait_list(list, 1, nullptr) == 0 ? 0 : kSemTimeout;
    timespec deadline;
    clock_gettime(CLOCK_MONOTONIC, &deadline);
    deadline.tv_sec += timeout_ms / 1000;
    deadline.tv_nsec += static_cast<long>(timeout_ms % 1000) * 1000000L;
    if (deadline.tv_nsec >= 1000000000L) {
        deadline.tv_sec += 1;
        deadline.tv_nsec -= 1000000000L;
    }
    return wait_list(list, 1, &deadline) == 0 ? 0 : kSemTimeout;
}

int sem_mux_wait(RamSemaphore* const* list, int count) { return wait_list(list, count, nullptr); }
