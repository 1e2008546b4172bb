#include "terminal/online_clock.h"

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "platform/clock.h"
#include "platform/console_in.h"
#include "platform/exit_codes.h"
#include "platform/instance_lock.h"
#include "platform/process.h"
#include "platform/sysop_report.h"
#include "platform/thread.h"
#include "run/fatal.h"
#include "run/run_end.h"
#include "run/run_state.h"
#include "terminal/output.h"

namespace {

constexpr uint32_t kDisplayPeriod = 60;  // seconds; exactly 60 is not yet
constexpr int16_t kMinutesColumn = 75;
constexpr int16_t kMinutesRow = 10;
// The idle end shows the time-out box, which closes by itself after a
// minute; a question box takes no time-up key and would hold the node for
// ever. So a caller who is still silent this long after the idle limit is
// ended outright, with the game's work kept.
constexpr uint32_t kIdleGraceSeconds = 120;

struct OnlineClock {
    RamSemaphore instance;     // cleared at a tick with work, set again at each tick
    uint32_t last_display = 0; // seconds since 1970; 0 until the first key wait
    uint32_t last_key = 0;     // seconds since 1970; 0 until the first key wait
    int32_t idle_limit = -1;   // seconds; negative: none (local runs, or switched off)
    // From this second on a tick has work for the main thread (0: always);
    // set by the main thread at each key wait, read at every tick.
    std::atomic<uint32_t> work_due{0};
    bool ticked_by_reader = false;  // a remote run: the reader's slices are the ticks
    int64_t reader_ticks = 0;       // the line's holder only: the cadence's ticks it has served
};

OnlineClock clock_state;

}  // namespace

void start_online_clock() {
    int32_t instances = instance_count();
    int n = 0;
    for (;; ++n) {
        if (n >= instances) {
            // Not a busy board but a folder that cannot hold the numbers:
            // the sysop learns which and why.
            if (instance_directory_problem()[0])
                report_to_sysop("no instance number can be kept (exit code 100): %s",
                                instance_directory_problem());
            end_process(kExitTooManyCopies);
        }
        char name[32];
        std::snprintf(name, sizeof name, "\\SEM\\KISTRN%d", n);
        if (take_instance_name(name)) break;
    }
    // A remote caller, and a local one who is not at the sysop's console
    // (a pseudo-terminal door), may walk away; a limit the sysop set holds
    // for every run.
    if (this_run.remote || std::getenv("KISTRON_IDLE_MINUTES") != nullptr || !console_may_be_sysops()) {
        int32_t limit = idle_limit_seconds();
        clock_state.idle_limit = limit > 0 ? limit : -1;
    }
    sem_set(clock_state.instance);
    start_cadence();
    // A remote reader waits for the line in slices that end on the cadence:
    // its slices are the ticks, and no timer wakes besides.
    if (this_run.remote) {
        clock_state.ticked_by_reader = true;
        return;
    }
    // Without the timer no tick would check the time limit.
    if (!start_periodic_timer(static_cast<uint32_t>(kTickMs), cadence_start_ns(), clock_state.instance,
                              clock_state.work_due))
        fatal_refusal("the timer", errno, kExitNoThread);
}

int32_t instance_count() {
    const char* text = std::getenv("KISTRON_INSTANCES");
    if (!text) return kDefaultInstances;
    char* end = nullptr;
    errno = 0;
    long count = std::strtol(text, &end, 10);
    if (end == text || *end != 0 || errno != 0 || count < 1 || count > kMostInstances) {
        report_to_sysop("KISTRON_INSTANCES: \"%s\" is not a number of copies from 1 to %d; %d "
                        "copies may run",
                        text, static_cast<int>(kMostInstances), static_cast<int>(kDefaultInstances));
        return kDefaultInstances;
    }
    return static_cast<int32_t>(count);
}

int32_t idle_limit_seconds() {
    const char* text = std::getenv("KISTRON_IDLE_MINUTES");
    if (!text) return kDefaultIdleMinutes * 60;
    char* end = nullptr;
    errno = 0;
    long minutes = std::strtol(text, &end, 10);
    // Up to a year: any more is "never" in all but name, and stays in 32 bits.
    if (end == text || *end != 0 || errno != 0 || minutes < 0 || minutes > 525600) {
        report_to_sysop("KISTRON_IDLE_MINUTES: \"%s\" is not a number of minutes from 0 (never) to "
                        "525600; the limit stays at %d minutes",
                        text, static_cast<int>(kDefaultIdleMinutes));
        return kDefaultIdleMinutes * 60;
    }
    return static_cast<int32_t>(minutes * 60);
}

RamSemaphore& tick_semaphore() { return clock_state.instance; }

void begin_key_wait() {
    if (clock_state.last_display == 0) clock_state.last_display = clock_now();
    if (clock_state.last_key == 0) clock_state.last_key = clock_now();
}

void plan_ticks(uint32_t deadline) {
    // The first second at which run_tick would act, in its own 32-bit
    // arithmetic; a sum that wraps makes every tick one with work.
    uint32_t now = clock_now();
    uint32_t due = UINT32_MAX;
    auto from = [&](uint32_t second) {
        if (second <= now) second = 0;
        if (second < due) due = second;
    };
    if (clock_state.idle_limit > 0)
        from(clock_state.last_key + static_cast<uint32_t>(clock_state.idle_limit) + 1);
    if (this_run.time_limit >= 0) {
        from(this_run.start_time + static_cast<uint32_t>(this_run.time_limit) + 1);
        from(clock_state.last_display + kDisplayPeriod + 1);
    }
    if (deadline != 0) from(deadline);
    clock_state.work_due.store(due);
}

bool tick_has_work() { return clock_now() >= clock_state.work_due.load(); }

bool reader_tick(bool slice_ended) {
    if (!clock_state.ticked_by_reader) return false;
    int64_t ticks = ticks_passed();
    if (!slice_ended && ticks == clock_state.reader_ticks) return false;
    clock_state.reader_ticks = ticks;
    if (!tick_has_work()) return false;
    sem_clear(clock_state.instance);
    return true;
}

void note_key() { clock_state.last_key = clock_now(); }

bool run_tick() {
    if (!carrier_present()) fatal_exit(kExitLineLost);
    uint32_t now = clock_now();
    // A caller who walked away is ended as the time limit ends a caller.
    if (clock_state.idle_limit > 0 &&
        now - clock_state.last_key > static_cast<uint32_t>(clock_state.idle_limit)) {
        if (now - clock_state.last_key > static_cast<uint32_t>(clock_state.idle_limit) + kIdleGraceSeconds)
            end_run(kExitNormal);
        this_run.quit = 1;
        return true;
    }
    if (this_run.time_limit < 0) return false;
    uint32_t limit = static_cast<uint32_t>(this_run.time_limit);
    if (this_run.start_time + limit < now) {
        this_run.quit = 1;
        return true;
    }
    if (now > clock_state.last_display + kDisplayPeriod) {
        uint32_t remaining = limit - now + this_run.start_time;
        auto minutes = static_cast<int16_t>(remaining / 60 + 1);
        char text[16];
        std::snprintf(text, sizeof text, "%4i", minutes);
        goto_xy(kMinutesColumn, kMinutesRow);
        put_text(text);
        clock_state.last_display = now;
    }
    return false;
}

void reset_online_clock() {
    clock_state.last_display = 0;
    clock_state.last_key = 0;
    clock_state.idle_limit = -1;
    clock_state.work_due.store(0);
    clock_state.ticked_by_reader = false;
    clock_state.reader_ticks = 0;
    set_clock(nullptr);
}
