// What a door costs while its caller thinks: a door on loopback TCP and a
// door on a pseudo-terminal, each at its game screen with a time limit (so
// the minutes left are shown now and then), left alone. Prints for each the
// thread wake-ups (voluntary context switches of all its threads, the main
// thread's apart) and the CPU time, per minute.
//
//   idle_bench [seconds]   (default 120)

#include <dirent.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>

#include "bench_room.h"
#include "support/door_line.h"

namespace {

struct Threads {
    long long main_wakes = 0, other_wakes = 0;
    long long cpu_ns = 0;
    int count = 0;
};

Threads threads_of(pid_t pid) {
    Threads t;
    std::string tasks = "/proc/" + std::to_string(pid) + "/task";
    DIR* d = opendir(tasks.c_str());
    if (!d) return t;
    while (dirent* e = readdir(d)) {
        if (e->d_name[0] == '.') continue;
        std::string task = tasks + "/" + e->d_name;
        std::ifstream status(task + "/status");
        long long wakes = 0;
        for (std::string line; std::getline(status, line);)
            if (line.rfind("voluntary_ctxt_switches:", 0) == 0) wakes = std::atoll(line.c_str() + 24);
        (std::atol(e->d_name) == pid ? t.main_wakes : t.other_wakes) += wakes;
        std::ifstream sched(task + "/schedstat");
        long long ns = 0;
        sched >> ns;
        t.cpu_ns += ns;
        ++t.count;
    }
    closedir(d);
    return t;
}

bool to_game_screen(DoorLine& door) {
    if (!read_until(door, "Weitermachen", 0, 10000)) return false;
    ssize_t ignored = write(door.caller, "1", 1);
    (void)ignored;
    return read_until(door, "Meldungen", 0, 10000);
}

}  // namespace

int main(int argc, char** argv) {
    double seconds = argc > 1 ? std::atof(argv[1]) : 120;
    if (seconds < 1 || argc > 2) {
        std::fprintf(stderr, "usage: idle_bench [seconds >= 1]\n");
        return 64;
    }
    GameDir dir({kOpenRoom});
    dir.write_scores("Anna,3,120\r\n");
    DoorStart on_socket(dir.path, {"-nIdle", "-r120"});
    DoorStart on_pty(dir.path, {"-nIdlePty", "-r120"});
    on_pty.on_pty = true;
    on_pty.env = {"KISTRON_CHARSET=cp437"};
    DoorLine doors[2] = {start_door(on_socket), start_door(on_pty)};
    const char* names[2] = {"socket door", "pty door"};
    for (int i = 0; i < 2; ++i)
        if (doors[i].pid < 0 || !to_game_screen(doors[i])) {
            std::fprintf(stderr, "the %s did not reach its game screen\n", names[i]);
            return 1;
        }
    // What the first screens cost is not idling.
    std::this_thread::sleep_for(std::chrono::seconds(1));
    Threads before[2] = {threads_of(doors[0].pid), threads_of(doors[1].pid)};
    std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
    double minutes = seconds / 60;
    std::printf("idle at the game screen for %.0f s, the minutes left shown now and then:\n", seconds);
    for (int i = 0; i < 2; ++i) {
        Threads after = threads_of(doors[i].pid);
        double main = static_cast<double>(after.main_wakes - before[i].main_wakes) / minutes;
        double others = static_cast<double>(after.other_wakes - before[i].other_wakes) / minutes;
        double cpu_ms = static_cast<double>(after.cpu_ns - before[i].cpu_ns) / 1e6 / minutes;
        std::printf("  %s: %.1f thread wake-ups a minute (main thread %.1f, its %d other threads "
                    "%.1f), CPU %.3f ms a minute\n",
                    names[i], main + others, main, after.count - 1, others, cpu_ms);
    }
    for (DoorLine& door : doors) end_door(door);
    return 0;
}
