// Hang-ups at the worst moment, as a busy board meets them, with their
// figures: callers who hang up 0 to 10 ms after the push that solves a level
// (exit codes, time from the hang-up to the door's end, levels lost), and
// copies that all push the solving move and hang up at the same moment
// (lists complete, levels lost).
//
//   hangup_bench [trials] [rounds] [copies]

#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "proc_figures.h"
#include "support/door_line.h"
#include "support/subprocess.h"

namespace {

using Clock = std::chrono::steady_clock;

const char* kOnePush = "#####\n#@$.#\n#####\n";
const char* kSecond = "#######\n#@ $ .#\n#     #\n#######\n";
const std::string kRight = "\x1b[C";

// The two levels and a list of one entry.
struct HangupDir : GameDir {
    HangupDir() : GameDir({kOnePush, kSecond}) { write_scores("Anna,3,120\r\n"); }
};

// The copy is at the game screen and waits for the push.
bool ready_to_push(DoorLine& c) {
    if (!read_until(c, "Weitermachen", 0, 10000)) return false;
    std::size_t from = c.received.size();
    write_all(c.caller, "1");
    if (!read_until(c, "Ebene:", from, 10000)) return false;
    // Whatever is still on its way: nothing more for 100 ms.
    std::size_t seen;
    do {
        seen = c.received.size();
        read_total(c, seen + 1, 100);
    } while (c.received.size() != seen);
    return true;
}

int exit_code(pid_t pid) {
    int status = 0;
    if (waitpid(pid, &status, 0) != pid) return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

}  // namespace

int main(int argc, char** argv) {
    int trials = argc > 1 ? std::atoi(argv[1]) : 200;
    int rounds = argc > 2 ? std::atoi(argv[2]) : 10;
    int copies = argc > 3 ? std::atoi(argv[3]) : 16;
    std::mt19937 random(20261224);

    std::map<int, int> codes;
    std::vector<double> exit_ms;
    int lost = 0, failed = 0;
    for (int t = 0; t < trials; ++t) {
        HangupDir game;
        DoorLine c = start_door(DoorStart(game.path, {"-nBench1"}));
        if (!ready_to_push(c)) {
            ++failed;
            end_door(c);
            continue;
        }
        write_all(c.caller, kRight);
        usleep(std::uniform_int_distribution<useconds_t>(0, 10000)(random));
        auto hung_up = Clock::now();
        close(c.caller);
        int code = exit_code(c.pid);
        exit_ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - hung_up).count());
        ++codes[code];
        if (game.scores().find("Bench1,1,0\r\n") == std::string::npos) ++lost;
    }
    std::printf("hang-up 0-10 ms after the solving push: %d trials", trials - failed);
    if (failed) std::printf(" (%d did not reach the game screen)", failed);
    std::printf("\n  exit codes:");
    for (auto [code, n] : codes) std::printf(" %d x%d", code, n);
    std::printf("\n  hang-up to end: median %.1f ms, p99 %.1f ms, max %.1f ms\n",
                percentile(exit_ms, 0.5), percentile(exit_ms, 0.99), percentile(exit_ms, 1.0));
    std::printf("  levels lost: %d\n", lost);

    int complete = 0, copies_lost = 0;
    std::map<int, int> copy_codes;
    for (int r = 0; r < rounds; ++r) {
        HangupDir game;
        std::vector<DoorLine> doors;
        for (int i = 0; i < copies; ++i)
            doors.push_back(start_door(DoorStart(game.path, {"-nBench" + std::to_string(i)})));
        bool ready = true;
        for (DoorLine& c : doors) ready = ready_to_push(c) && ready;
        for (DoorLine& c : doors) write_all(c.caller, kRight);
        for (DoorLine& c : doors) close(c.caller);
        for (DoorLine& c : doors) ++copy_codes[exit_code(c.pid)];
        std::string list = game.scores();
        int here = 0;
        for (int i = 0; i < copies; ++i)
            if (list.find("Bench" + std::to_string(i) + ",1,0\r\n") != std::string::npos) ++here;
        bool whole = ready && here == copies && list.rfind("Anna,3,120\r\n") != std::string::npos;
        complete += whole;
        copies_lost += copies - here;
    }
    std::printf("%d copies pushing the solving move and hanging up at once: %d rounds\n", copies,
                rounds);
    std::printf("  lists complete: %d of %d, levels lost: %d\n  exit codes:", complete, rounds,
                copies_lost);
    for (auto [code, n] : copy_codes) std::printf(" %d x%d", code, n);
    std::printf("\n");
    return 0;
}
