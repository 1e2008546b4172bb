// Keystroke to screen against the wire: the time from a move key until the
// move's whole redraw has arrived, for a door on loopback TCP (-p) and for a
// door on a pseudo-terminal (the board relaying what it writes), beside the
// round trip of the same sizes through a single-threaded C echo in a process
// of its own (the floor); the three take turns key by key, over several runs,
// each printing its floor, its ratios and the load in a line each. Also the
// write calls per move and per full screen (on the socket the door's TCP
// segments, each send one segment on loopback; on the pty the process's
// write calls), the full redraw, and where a flooding caller's CPU time goes.
//
//   keystroke_bench [keys] [flood seconds] [runs]   (default 1000 keys, 3 s, 3 runs)

#include <dirent.h>
#include <linux/sockios.h>
#include <linux/tcp.h>
#include <netinet/in.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <new>
#include <random>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "bench_room.h"
#include "proc_figures.h"
#include "support/door_line.h"
#include "support/subprocess.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr char kCtrlR = 18;

double micros(Clock::duration d) { return std::chrono::duration<double, std::micro>(d).count(); }

tcp_info door_tcp(const DoorLine& c) {
    tcp_info info{};
    socklen_t len = sizeof info;
    getsockopt(c.door, IPPROTO_TCP, TCP_INFO, &info, &len);
    return info;
}

// Bytes the door has taken from its socket so far.
long long door_bytes_read(const DoorLine& c) {
    int unread = 0;
    ioctl(c.door, SIOCINQ, &unread);
    return static_cast<long long>(door_tcp(c).tcpi_bytes_received) - unread;
}

// CPU time of each of the door's threads, in nanoseconds, the main thread first.
std::vector<long long> door_cpu_ns(pid_t pid) {
    std::string dir = "/proc/" + std::to_string(pid) + "/task";
    std::vector<long long> threads{0};
    if (DIR* d = opendir(dir.c_str())) {
        while (dirent* e = readdir(d)) {
            if (e->d_name[0] == '.') continue;
            std::ifstream in(dir + "/" + e->d_name + "/schedstat");
            long long ns = 0;
            in >> ns;
            if (std::atol(e->d_name) == pid)
                threads[0] = ns;
            else
                threads.push_back(ns);
        }
        closedir(d);
    }
    return threads;
}

// The floor: a single-threaded C echo in a process of its own, as the door
// is, answering each 3-byte key with a reply of the size asked for.
struct Floor {
    int client = -1;
    pid_t pid = -1;
    std::atomic<std::size_t>* reply_size = nullptr;  // shared with the echo process

    void start() {
        void* shared = mmap(nullptr, sizeof *reply_size, PROT_READ | PROT_WRITE,
                            MAP_SHARED | MAP_ANONYMOUS, -1, 0);
        reply_size = new (shared) std::atomic<std::size_t>(0);
        int server = -1;
        tcp_pair(server, client);
        int on = 1;
        setsockopt(server, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
        setsockopt(client, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
        pid = fork();
        if (pid == 0) {
            static char reply[65536];
            std::memset(reply, 'x', sizeof reply);
            char key[3];
            for (;;) {
                std::size_t got = 0;
                while (got < sizeof key) {
                    ssize_t n = recv(server, key + got, sizeof key - got, 0);
                    if (n <= 0) _exit(0);
                    got += static_cast<std::size_t>(n);
                }
                send(server, reply, std::min(reply_size->load(), sizeof reply), MSG_NOSIGNAL);
            }
        }
        close(server);
    }

    // One round trip: a 3-byte key out, `size` bytes back.
    double trip_us(std::size_t size) {
        reply_size->store(size);
        char buf[65536];
        auto t0 = Clock::now();
        send(client, "\x1b[C", 3, MSG_NOSIGNAL);
        std::size_t got = 0;
        while (got < size) {
            ssize_t n = recv(client, buf, sizeof buf, 0);
            if (n <= 0) return -1;
            got += static_cast<std::size_t>(n);
        }
        return micros(Clock::now() - t0);
    }

    void stop() {
        shutdown(client, SHUT_RDWR);
        close(client);
        waitpid(pid, nullptr, 0);
    }
};

// One door under measurement: on a socket (-p) or on a pseudo-terminal.
struct Door {
    const char* name;
    DoorLine copy;
    bool pty = false;
    std::size_t redraw_size = 0;  // learnt once
    long steps = 0;

    // Send calls on the socket (each leaves as one segment on loopback), or
    // write calls of the process on the pseudo-terminal.
    long long writes() const {
        return pty ? write_calls(copy.pid) : static_cast<long long>(door_tcp(copy).tcpi_data_segs_out);
    }
};

struct Figures {
    std::vector<double> us;
    long long bytes = 0;
    long long writes = 0;
    long long wakes = 0;
    int count = 0;
    double median() const { return percentile(us, 0.5); }
    double p99() const { return percentile(us, 0.99); }
};

// Moves right and back along the top row; the step counter is the last
// thing a move redraws. Returns the bytes the move took, 0 on failure.
std::size_t move_once(Door& d, Figures& f) {
    DoorLine& c = d.copy;
    const char* key = (d.steps / 7) % 2 == 0 ? "\x1b[C" : "\x1b[D";
    ++d.steps;
    char counter[32];
    std::snprintf(counter, sizeof counter, "%4ld", d.steps);
    std::size_t from = c.received.size();
    long long writes = d.writes();
    long long wakes = wake_ups(c.pid);
    auto t0 = Clock::now();
    write_all(c.caller, key);
    if (!read_until(c, kStepsAt, from, 5000) ||
        !read_until(c, counter, c.received.find(kStepsAt, from), 5000)) {
        std::fprintf(stderr, "%s: no answer to step %ld\n", d.name, d.steps);
        return 0;
    }
    f.us.push_back(micros(Clock::now() - t0));
    std::size_t size = c.received.size() - from;
    f.bytes += static_cast<long long>(size);
    f.writes += d.writes() - writes;
    f.wakes += wake_ups(c.pid) - wakes;
    ++f.count;
    return size;
}

// Ctrl+R redraws the whole game screen; its size is learnt at the first.
std::size_t redraw_once(Door& d, Figures& f) {
    DoorLine& c = d.copy;
    std::size_t from = c.received.size();
    if (d.redraw_size == 0) {
        write_all(c.caller, std::string(1, kCtrlR));
        read_until(c, "\x01", from, 300);  // never comes: reads for 300 ms
        d.redraw_size = c.received.size() - from;
        if (d.redraw_size == 0) return 0;
        from = c.received.size();
    }
    long long writes = d.writes();
    long long wakes = wake_ups(c.pid);
    auto t0 = Clock::now();
    write_all(c.caller, std::string(1, kCtrlR));
    if (!read_total(c, from + d.redraw_size, 5000)) return 0;
    f.us.push_back(micros(Clock::now() - t0));
    f.bytes += static_cast<long long>(d.redraw_size);
    f.writes += d.writes() - writes;
    f.wakes += wake_ups(c.pid) - wakes;
    ++f.count;
    return d.redraw_size;
}

std::string load_line() {
    double load[3] = {0, 0, 0};
    if (getloadavg(load, 3) != 3) return "unknown";
    char text[96];
    std::snprintf(text, sizeof text, "%.2f %.2f %.2f (1, 5, 15 minutes) on %ld cores", load[0],
                  load[1], load[2], sysconf(_SC_NPROCESSORS_ONLN));
    return text;
}

void print_case(const char* what, const char* unit, const Figures& sock, const Figures& pty,
                const Figures& floor) {
    std::printf("  %s, %d times, %.0f bytes (socket) and %.0f bytes (pty) each:\n", what,
                sock.count, static_cast<double>(sock.bytes) / sock.count,
                static_cast<double>(pty.bytes) / pty.count);
    for (const auto& [name, f, calls] : {std::tuple{"socket door:", &sock, "send"},
                                         std::tuple{"pty door:  ", &pty, "write"}}) {
        double n = f->count;
        std::printf("    %s median %5.0f us, p99 %5.0f us, %.2f %s calls and %.2f thread wake-ups per %s\n",
                    name, f->median(), f->p99(), static_cast<double>(f->writes) / n, calls,
                    static_cast<double>(f->wakes) / n, unit);
    }
    std::printf("    floor:       median %5.0f us, p99 %5.0f us (C echo of the socket's bytes)\n",
                floor.median(), floor.p99());
}

// One run: every key goes to the socket door, the pty door and the floor in
// turn, so that all three meet the same load.
bool measure_run(Door& sock, Door& pty, Floor& floor, int keys, int run, int runs) {
    Figures move_sock, move_pty, move_floor, redraw_sock, redraw_pty, redraw_floor;
    for (int k = 0; k < keys; ++k) {
        std::size_t size = move_once(sock, move_sock);
        if (size == 0 || move_once(pty, move_pty) == 0) return false;
        move_floor.us.push_back(floor.trip_us(size));
    }
    for (int k = 0; k < keys / 10; ++k) {
        std::size_t size = redraw_once(sock, redraw_sock);
        if (size == 0 || redraw_once(pty, redraw_pty) == 0) return false;
        redraw_floor.us.push_back(floor.trip_us(size));
    }
    std::printf("run %d of %d:\n", run, runs);
    print_case("a move, key to complete redraw", "move", move_sock, move_pty, move_floor);
    print_case("a full redraw (Ctrl+R)", "screen", redraw_sock, redraw_pty, redraw_floor);
    std::printf("  floor: a move's bytes %.0f us, a screen's %.0f us (median, single-threaded C echo)\n",
                move_floor.median(), redraw_floor.median());
    std::printf("  ratio: a move, socket door/floor %.2f (goal <= 1.3), pty door/socket door %.2f "
                "(goal <= 1.3); pty redraw %.2f ms (goal < 0.5)\n",
                move_sock.median() / move_floor.median(), move_pty.median() / move_sock.median(),
                redraw_pty.median() / 1000.0);
    std::printf("  load: %s\n", load_line().c_str());
    return true;
}

// Random bytes that are no command of the play loop: each one only shows
// the note for an unknown key.
std::string flood_bytes(std::size_t n) {
    std::string pool;
    for (int b = 32; b < 127; ++b)
        if (std::string("2468HhIiRrUuXx").find(static_cast<char>(b)) == std::string::npos)
            pool.push_back(static_cast<char>(b));
    std::mt19937 random(11);
    std::string s(n, ' ');
    for (char& ch : s) ch = pool[random() % pool.size()];
    return s;
}

void measure_flood(DoorLine& c, double seconds) {
    std::atomic<bool> stop{false};
    std::thread flooder([&] {
        std::string chunk = flood_bytes(4096);
        while (!stop) send(c.caller, chunk.data(), chunk.size(), MSG_NOSIGNAL);
    });
    // Let the flood reach full speed, then measure over the window.
    auto drain_for = [&](Clock::duration d, long long* out_bytes) {
        auto end = Clock::now() + d;
        char buf[65536];
        while (Clock::now() < end) {
            ssize_t n = recv(c.caller, buf, sizeof buf, MSG_DONTWAIT);
            if (n > 0 && out_bytes) *out_bytes += n;
            if (n <= 0) std::this_thread::sleep_for(std::chrono::microseconds(100));
        }
    };
    drain_for(std::chrono::milliseconds(300), nullptr);
    long long read0 = door_bytes_read(c);
    std::vector<long long> cpu0 = door_cpu_ns(c.pid);
    unsigned segs0 = door_tcp(c).tcpi_data_segs_out;
    long long out = 0;
    drain_for(std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds)),
              &out);
    long long read1 = door_bytes_read(c);
    std::vector<long long> cpu1 = door_cpu_ns(c.pid);
    unsigned segs1 = door_tcp(c).tcpi_data_segs_out;
    stop = true;
    shutdown(c.caller, SHUT_WR);
    flooder.join();

    double keys = static_cast<double>(read1 - read0);
    long long total = 0;
    std::string threads;
    for (std::size_t i = 0; i < cpu1.size() && i < cpu0.size(); ++i) {
        long long ns = cpu1[i] - cpu0[i];
        total += ns;
        char part[64];
        std::snprintf(part, sizeof part, "%s%.2f", i == 0 ? "" : " + ",
                      static_cast<double>(ns) / 1000.0 / keys);
        threads += part;
    }
    std::printf("flooding caller, %.1f s of random bytes that are no command:\n", seconds);
    std::printf("  %.0f bytes taken per second, each a key; door CPU %.0f%% of a core\n",
                keys / seconds, static_cast<double>(total) / 1e7 / seconds);
    std::printf("  door CPU per received byte: %.2f us (threads: main %s)\n",
                static_cast<double>(total) / 1000.0 / keys, threads.c_str());
    std::printf("  per key: %.1f bytes sent, %.3f send calls\n", static_cast<double>(out) / keys,
                static_cast<double>(segs1 - segs0) / keys);
}

// The door on a socket as a board starts it, its end of the line kept for
// its TCP figures; and the door on a pseudo-terminal.
DoorLine socket_door(const std::string& dir) {
    DoorStart start(dir, {"-nBench0"});
    start.keep_door_end = true;
    return start_door(start);
}

DoorLine pty_door(const std::string& dir) {
    DoorStart start(dir, {"-nBench1"});
    start.on_pty = true;
    return start_door(start);
}

bool reach_game_screen(DoorLine& c) {
    if (!read_until(c, "Weitermachen", 0, 5000)) return false;
    write_all(c.caller, "1");
    if (!read_until(c, "Meldungen", 0, 5000)) return false;
    read_until(c, "\x01", 0, 200);  // the screen settles
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    int keys = argc > 1 ? std::atoi(argv[1]) : 1000;
    double flood_seconds = argc > 2 ? std::atof(argv[2]) : 3.0;
    int runs = argc > 3 ? std::atoi(argv[3]) : 3;
    if (keys < 10 || flood_seconds < 0 || runs < 1 || argc > 4) {
        std::fprintf(stderr, "usage: keystroke_bench [keys >= 10] [flood seconds] [runs]\n");
        return 64;
    }
    GameDir game({kOpenRoom});
    game.write_scores("Anna,3,120\r\n");
    const std::string& dir = game.path;

    Door sock{"socket door", socket_door(dir)};
    Door pty{"pty door", pty_door(dir), true};
    bool ok = reach_game_screen(sock.copy) && reach_game_screen(pty.copy);
    if (!ok) std::fprintf(stderr, "a door did not reach its game screen\n");

    Floor floor;
    floor.start();
    for (int run = 1; ok && run <= runs; ++run) ok = measure_run(sock, pty, floor, keys, run, runs);
    floor.stop();
    if (ok) measure_flood(sock.copy, flood_seconds);
    end_door(sock.copy);
    end_door(pty.copy);
    return ok ? 0 : 1;
}
