#include "platform/semaphores.h"

#include <chrono>
#include <condition_variable>
#include <mutex>

// One entry per semaphore a thread waits for; all of a thread's entries
// share its condition.
struct SemaphoreWaiter {
    std::condition_variable* wake;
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

// A thread's condition. A clear notifies after it has let go of the lock, so
// that the woken thread does not wake only to wait for the lock; the
// condition may then belong to a thread that has stopped waiting, or ended.
// So conditions are never destroyed: a thread that ends hands its own back
// for the next thread to use, and a late notify is at worst a spurious one,
// which every wait's test absorbs.
struct WakeSlot {
    std::condition_variable cv;
    WakeSlot* next_free = nullptr;
};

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
std::condition_variable& own_condition() {
    if (!holder.slot) {
        std::lock_guard guard(lock());
        if (free_slots) {
            holder.slot = free_slots;
            free_slots = free_slots->next_free;
        } else {
            holder.slot = new WakeSlot;
        }
    }
    return holder.slot->cv;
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

}  // namespace

void sem_set(RamSemaphore& sem) {
    std::lock_guard guard(lock());
    sem.set = true;
}

// The entries live on their threads' stacks, so they are read under the
// lock; the conditions they name live for ever.
void sem_clear(RamSemaphore& sem) {
    std::condition_variable* wake[kMaxList];
    int n = 0;
    {
        std::lock_guard guard(lock());
        sem.set = false;
        for (SemaphoreWaiter* w = sem.waiters; w && n < kMaxList; w = w->next) wake[n++] = w->wake;
    }
    for (int i = 0; i < n; ++i) wake[i]->notify_one();
}

int sem_wait(RamSemaphore& sem, int32_t timeout_ms) {
    std::condition_variable& wake = own_condition();
    std::unique_lock guard(lock());
    if (!sem.set) return 0;
    SemaphoreWaiter entry{&wake, nullptr};
    enter(sem, entry);
    bool clear = true;
    if (timeout_ms < 0)
        wake.wait(guard, [&] { return !sem.set; });
    else
        clear = wake.wait_for(guard, std::chrono::milliseconds(timeout_ms), [&] { return !sem.set; });
    leave(sem, entry);
    return clear ? 0 : kSemTimeout;
}

int sem_mux_wait(RamSemaphore* const* list, int count) {
    std::condition_variable& wake = own_condition();
    std::unique_lock guard(lock());
    auto first_clear = [&] {
        for (int i = 0; i < count; ++i)
            if (!list[i]->set) return i;
        return -1;
    };
    int found = first_clear();
    if (found >= 0) return found;
    if (count > kMaxList) count = kMaxList;
    SemaphoreWaiter entries[kMaxList];
    for (int i = 0; i < count; ++i) {
        entries[i] = {&wake, nullptr};
        enter(*list[i], entries[i]);
    }
    wake.wait(guard, [&] { return (found = first_clear()) >= 0; });
    for (int i = 0; i < count; ++i) leave(*list[i], entries[i]);
    return found;
}
