// A door server's host: many doors at once, each on its own loopback TCP
// line, each caller moving twice a second. Prints the key-to-screen time
// (median, 99th percentile, worst) over all of them, the doors' memory in all
// (proportional set size, so shared pages count once), their CPU time, and
// the load.
//
//   many_doors_bench [doors] [seconds]   (default 1000 doors, 30 seconds)
//
// The doors share one door directory and allow as many copies as there are
// doors (KISTRON_INSTANCES). The machine needs an open-file limit of a little
// more than one descriptor per door.

#include <sys/epoll.h>
#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "bench_room.h"
#include "proc_figures.h"
#include "support/door_line.h"
#include "support/subprocess.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr auto kKeyEvery = std::chrono::milliseconds(500);

struct Caller {
    DoorLine copy;
    long steps = 0;
    bool waiting = false;  // a key is on its way, its answer not complete
    std::size_t from = 0;  // where the answer to the key begins
    Clock::time_point sent;
};

// The answer to the last key is complete: the step counter with the new count.
bool answered(const Caller& c) {
    std::size_t at = c.copy.received.find(kStepsAt, c.from);
    if (at == std::string::npos) return false;
    char counter[32];
    std::snprintf(counter, sizeof counter, "%4ld", c.steps);
    return c.copy.received.find(counter, at) != std::string::npos;
}

void send_key(Caller& c, Clock::time_point now) {
    const char* key = (c.steps / 7) % 2 == 0 ? "\x1b[C" : "\x1b[D";
    ++c.steps;
    c.from = c.copy.received.size();
    c.sent = now;
    c.waiting = true;
    write_all(c.copy.caller, key);
}

// Kilobytes of the process's proportional set size; -1 when unknown.
long pss_kb(pid_t pid) { return proc_field(pid, "smaps_rollup", "Pss:"); }

// User and system CPU time of the process (all threads), in seconds.
double cpu_seconds(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::size_t end = text.rfind(')');
    if (end == std::string::npos) return 0;
    // After the name: state is field 3; utime and stime are fields 14 and 15.
    const char* p = text.c_str() + end + 2;
    long long utime = 0, stime = 0;
    int field = 3;
    while (*p && field < 14) {
        if (*p++ == ' ') ++field;
    }
    std::sscanf(p, "%lld %lld", &utime, &stime);
    return static_cast<double>(utime + stime) / static_cast<double>(sysconf(_SC_CLK_TCK));
}

bool raise_file_limit(int doors) {
    rlimit limit{};
    getrlimit(RLIMIT_NOFILE, &limit);
    rlim_t want = static_cast<rlim_t>(doors) + 64;
    if (limit.rlim_cur >= want) return true;
    limit.rlim_cur = limit.rlim_max == RLIM_INFINITY || limit.rlim_max >= want ? want : limit.rlim_max;
    setrlimit(RLIMIT_NOFILE, &limit);
    return limit.rlim_cur >= want;
}

}  // namespace

int main(int argc, char** argv) {
    int doors = argc > 1 ? std::atoi(argv[1]) : 1000;
    double seconds = argc > 2 ? std::atof(argv[2]) : 30;
    if (doors < 1 || doors > 10000 || seconds <= 0 || argc > 3) {
        std::fprintf(stderr, "usage: many_doors_bench [doors 1..10000] [seconds]\n");
        return 64;
    }
    if (!raise_file_limit(doors)) {
        std::fprintf(stderr, "too few open files allowed for %d doors (ulimit -n)\n", doors);
        return 1;
    }
    setenv("KISTRON_INSTANCES", std::to_string(doors).c_str(), 1);
    GameDir game({kOpenRoom});
    game.write_scores("Anna,3,120\r\n");
    const std::string& dir = game.path;

    // Every door to its game screen, a batch at a time.
    std::vector<Caller> callers(static_cast<std::size_t>(doors));
    auto started = Clock::now();
    constexpr int kBatch = 50;
    for (int first = 0; first < doors; first += kBatch) {
        int last = std::min(doors, first + kBatch);
        for (int i = first; i < last; ++i)
            callers[static_cast<std::size_t>(i)].copy =
                start_door(DoorStart(dir, {"-nBench" + std::to_string(i)}));
        for (int i = first; i < last; ++i) {
            DoorLine& c = callers[static_cast<std::size_t>(i)].copy;
            if (!read_until(c, "Weitermachen", 0, 30000)) {
                std::fprintf(stderr, "door %d did not reach its title screen\n", i);
                return 1;
            }
            write_all(c.caller, "1");
        }
        for (int i = first; i < last; ++i) {
            DoorLine& c = callers[static_cast<std::size_t>(i)].copy;
            if (!read_until(c, "Meldungen", 0, 30000)) {
                std::fprintf(stderr, "door %d did not reach its game screen\n", i);
                return 1;
            }
        }
    }
    double start_s = std::chrono::duration<double>(Clock::now() - started).count();

    int poller = epoll_create1(EPOLL_CLOEXEC);
    for (int i = 0; i < doors; ++i) {
        epoll_event e{};
        e.events = EPOLLIN;
        e.data.u32 = static_cast<uint32_t>(i);
        epoll_ctl(poller, EPOLL_CTL_ADD, callers[static_cast<std::size_t>(i)].copy.caller, &e);
    }
    // The callers' keys spread evenly over each half second: the k-th key of
    // the run goes to caller k % doors.
    auto begin = Clock::now() + std::chrono::milliseconds(200);
    auto key_at = [&](long k) { return begin + kKeyEvery * k / doors; };
    double cpu_before = 0;
    for (const Caller& c : callers) cpu_before += cpu_seconds(c.copy.pid);

    std::vector<double> micros;
    long late = 0;  // keys not yet answered when the next was due
    long next_key = 0;
    auto end = begin + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
    std::vector<epoll_event> events(256);
    for (;;) {
        auto now = Clock::now();
        if (now >= end) break;
        for (; key_at(next_key) <= now; ++next_key) {
            Caller& c = callers[static_cast<std::size_t>(next_key % doors)];
            if (c.waiting)
                ++late;
            else
                send_key(c, now);
        }
        auto wake = std::min(end, key_at(next_key));
        int wait_ms = static_cast<int>(
            std::chrono::ceil<std::chrono::milliseconds>(wake - Clock::now()).count());
        int n = epoll_wait(poller, events.data(), static_cast<int>(events.size()), std::max(wait_ms, 0));
        auto arrived = Clock::now();
        for (int k = 0; k < n; ++k) {
            Caller& c = callers[events[static_cast<std::size_t>(k)].data.u32];
            char buf[8192];
            ssize_t got = read(c.copy.caller, buf, sizeof buf);
            if (got <= 0) {
                std::fprintf(stderr, "a door's line closed\n");
                return 1;
            }
            c.copy.received.append(buf, static_cast<std::size_t>(got));
            if (c.waiting && answered(c)) {
                c.waiting = false;
                micros.push_back(std::chrono::duration<double, std::micro>(arrived - c.sent).count());
                // Keep only what a later answer can still need.
                c.copy.received.erase(0, c.copy.received.size());
                c.from = 0;
            }
        }
    }
    double cpu = -cpu_before;
    long pss = 0;
    for (const Caller& c : callers) {
        cpu += cpu_seconds(c.copy.pid);
        pss += pss_kb(c.copy.pid);
    }
    double load[3] = {0, 0, 0};
    getloadavg(load, 3);

    std::printf("%d doors on one host, each caller moving twice a second for %.0f s (all at their "
                "game screen after %.1f s):\n",
                doors, seconds, start_s);
    std::printf("  key to complete redraw, %zu keys: median %.0f us, 99th percentile %.0f us, worst "
                "%.0f us; %ld keys still unanswered when the next was due\n",
                micros.size(), percentile(micros, 0.5), percentile(micros, 0.99),
                percentile(micros, 1.0), late);
    std::printf("  memory: %.1f MB proportional set size in all, %.0f KB a door\n",
                static_cast<double>(pss) / 1024.0, static_cast<double>(pss) / doors);
    std::printf("  CPU: %.3f s for the doors in all, %.0f%% of one core, %.0f us a key\n", cpu,
                100.0 * cpu / seconds, 1e6 * cpu / static_cast<double>(micros.size()));
    std::printf("  load: %.2f %.2f %.2f (1, 5, 15 minutes) on %ld cores\n", load[0], load[1],
                load[2], sysconf(_SC_NPROCESSORS_ONLN));
    for (Caller& c : callers) end_door(c.copy);
    return 0;
}
