// A whole scripted game over loopback TCP, as a caller plays it:
// keystroke-to-screen latency, bytes and write calls per key, the memory of
// one copy, and a hundred copies started at once.
//
//   game_bench [keys] [copies]

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "bench_room.h"
#include "proc_figures.h"
#include "support/door_line.h"
#include "support/subprocess.h"

namespace {

using Clock = std::chrono::steady_clock;

// A room to walk back and forth in, with a box to push now and then.
const char* kRoom =
    "##########\n"
    "#@       #\n"
    "#  $     #\n"
    "#        #\n"
    "#       .#\n"
    "##########\n";

// Walks right and back along the top row; every key is one step, and the
// step counter is the last thing a key redraws.
bool play_keys(DoorLine& c, int keys, long& steps, std::vector<double>* latency_us, long* bytes) {
    const std::string right = "\x1b[C", left = "\x1b[D";
    for (int k = 0; k < keys; ++k) {
        const std::string& key = (steps / 7) % 2 == 0 ? right : left;
        ++steps;
        char counter[32];
        std::snprintf(counter, sizeof counter, "%4ld", steps);
        std::size_t from = c.received.size();
        auto t0 = Clock::now();
        write_all(c.caller, key);
        if (!read_until(c, kStepsAt, from, 5000) ||
            !read_until(c, counter, c.received.find(kStepsAt, from), 5000)) {
            std::fprintf(stderr, "no answer to key %d\n", k);
            return false;
        }
        auto t1 = Clock::now();
        if (latency_us) latency_us->push_back(std::chrono::duration<double, std::micro>(t1 - t0).count());
        if (bytes) *bytes += static_cast<long>(c.received.size() - from);
    }
    return true;
}

// Counts the copy's send and write calls with strace attached to all its
// threads, over `keys` more keys; -1 when strace is not there.
long count_write_calls(DoorLine& c, int keys, long& steps) {
    if (access("/usr/bin/strace", X_OK) != 0) return -1;
    std::string out = "/tmp/kistron-bench-strace-" + std::to_string(c.pid);
    pid_t tracer = fork();
    if (tracer == 0) {
        int null = open("/dev/null", O_RDWR);
        dup2(null, 1);
        dup2(null, 2);
        std::string p = std::to_string(c.pid);
        execl("/usr/bin/strace", "strace", "-f", "-c", "-e", "trace=write,writev,send,sendto,sendmsg",
              "-o", out.c_str(), "-p", p.c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    usleep(500000);
    bool ok = play_keys(c, keys, steps, nullptr, nullptr);
    usleep(100000);
    kill(tracer, SIGINT);
    waitpid(tracer, nullptr, 0);
    std::ifstream in(out);
    std::string line;
    long calls = -1;
    // The summary's last line: "100.00  <seconds>  <usecs/call>  <calls>  [errors] total".
    while (std::getline(in, line)) {
        if (line.find("total") == std::string::npos) continue;
        std::istringstream words(line);
        std::string percent, seconds, per_call;
        words >> percent >> seconds >> per_call >> calls;
    }
    std::remove(out.c_str());
    return ok ? calls : -1;
}

}  // namespace

int main(int argc, char** argv) {
    int keys = argc > 1 ? std::atoi(argv[1]) : 400;
    int copies = argc > 2 ? std::atoi(argv[2]) : 100;
    GameDir game({kRoom});
    game.write_scores("Anna,3,120\r\n");
    const std::string& dir = game.path;

    // One copy through a scripted game.
    DoorLine c = start_door(DoorStart(dir, {"-nBench0"}));
    if (!read_until(c, "Weitermachen", 0, 5000)) {
        std::fprintf(stderr, "the game did not reach its title screen\n");
        return 1;
    }
    write_all(c.caller, "1");
    read_until(c, "Meldungen", 0, 5000);
    usleep(100000);

    std::vector<double> latency_us;
    long bytes = 0;
    long steps = 0;
    if (!play_keys(c, keys, steps, &latency_us, &bytes)) return 1;
    long writes = count_write_calls(c, keys, steps);
    long peak_kb = proc_field(c.pid, "status", "VmHWM:");
    end_door(c);

    std::printf("scripted game over loopback TCP, %d keys\n", keys);
    std::printf("  keystroke to screen: median %.0f us, 99th percentile %.0f us\n",
                percentile(latency_us, 0.5), percentile(latency_us, 0.99));
    std::printf("  per key: %.1f bytes\n", static_cast<double>(bytes) / keys);
    if (writes >= 0)
        std::printf("  per key: %.2f send/write calls (strace -f, over %d more keys)\n",
                    static_cast<double>(writes) / keys, keys);
    else
        std::printf("  per key: write calls not counted (strace not installed)\n");
    std::printf("  peak memory of one copy (VmHWM): %ld kB\n", peak_kb);

    // Many copies at once, each on its own line and instance number.
    std::vector<DoorLine> all;
    auto t0 = Clock::now();
    for (int i = 0; i < copies; ++i)
        all.push_back(start_door(DoorStart(dir, {"-nBench" + std::to_string(i + 1)})));
    int reached = 0;
    for (auto& one : all) reached += read_until(one, "Weitermachen", 0, 20000);
    auto t1 = Clock::now();
    long rss_kb = 0, pss_kb = 0;
    for (auto& one : all) {
        rss_kb += std::max(0L, proc_field(one.pid, "status", "VmRSS:"));
        pss_kb += std::max(0L, proc_field(one.pid, "smaps_rollup", "Pss:"));
    }
    for (auto& one : all) end_door(one);
    std::printf("%d copies started at once: %d reached the title screen in %.0f ms\n", copies,
                reached, std::chrono::duration<double, std::milli>(t1 - t0).count());
    std::printf("  total memory: %ld kB resident, %ld kB proportional (shared pages split)\n", rss_kb,
                pss_kb);
    return 0;
}
