// How fast a caller's key reaches the game, and what waiting costs.
//
//   input_bench [idle seconds]   (default 60)
//
// Prints the time from a byte arriving on the socket to wait_key returning
// it (median and 99th percentile), then the process's CPU time while the
// main thread waits for a key over an idle period.
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "comm/comm.h"
#include "platform/console.h"
#include "run/run_state.h"
#include "terminal/keywait.h"

namespace {

using Clock = std::chrono::steady_clock;

double cpu_seconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

void discard(uint8_t) {}

}  // namespace

int main(int argc, char** argv) {
    int idle_seconds = argc > 1 ? std::atoi(argv[1]) : 60;
    char dir[] = "/tmp/kistron-bench-XXXXXX";
    if (!mkdtemp(dir)) return 1;
    setenv("XDG_RUNTIME_DIR", dir, 1);
    console_sink = discard;

    int fds[2];
    if (socketpair(AF_UNIX, SOCK_STREAM, 0, fds) != 0) return 1;
    load_comm_driver();
    comm.hregister(static_cast<uint16_t>(fds[1]), &this_run.comm_handle, 0, 0);
    this_run.remote = 1;
    start_input();

    const int keys = 5000;
    std::vector<double> micros;
    micros.reserve(keys);
    for (int i = 0; i < keys; ++i) {
        char byte = static_cast<char>('A' + i % 26);
        auto sent = Clock::now();
        if (write(fds[0], &byte, 1) != 1) return 1;
        uint16_t key = wait_key();
        auto got = Clock::now();
        if (key != static_cast<uint8_t>(byte)) {
            std::fprintf(stderr, "key %d: got %u\n", i, key);
            return 1;
        }
        micros.push_back(std::chrono::duration<double, std::micro>(got - sent).count());
    }
    std::sort(micros.begin(), micros.end());
    std::printf("key latency over %d keys: median %.1f us, p99 %.1f us, max %.1f us\n", keys,
                micros[keys / 2], micros[keys * 99 / 100], micros.back());

    // Idle: the main thread waits in wait_key; one key ends the period.
    double before = cpu_seconds();
    auto start = Clock::now();
    std::thread waker([&] {
        std::this_thread::sleep_for(std::chrono::seconds(idle_seconds));
        char byte = 'Z';
        (void)!write(fds[0], &byte, 1);
    });
    wait_key();
    waker.join();
    double cpu = cpu_seconds() - before;
    double wall = std::chrono::duration<double>(Clock::now() - start).count();
    std::printf("idle for %.1f s in wait_key: CPU %.4f s (%.4f%% of one core)\n", wall, cpu,
                100.0 * cpu / wall);
    std::string command = std::string("rm -rf ") + dir;
    (void)std::system(command.c_str());
    std::fflush(stdout);
    std::quick_exit(0);
}
