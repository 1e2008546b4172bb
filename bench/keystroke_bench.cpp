// Keystroke to screen against the wire: the time from a move key sent over
// loopback TCP until the move's whole redraw has arrived, beside the round
// trip of the same sizes between two plain sockets of this program (the
// floor), measured in turns in one run. Also the send calls per key and per
// full screen (the door's TCP segment count: each send leaves as one
// segment on loopback), the full redraw, and where a flooding caller's CPU
// time goes.
//
//   keystroke_bench [keys] [flood seconds]   (default 1000 keys, 3 seconds)

#include <dirent.h>
#include <linux/sockios.h>
#include <linux/tcp.h>
#include <netinet/in.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "door_copy.h"

namespace {

using Clock = std::chrono::steady_clock;

const char* kRoom =
    "##########\n"
    "#@       #\n"
    "#        #\n"
    "##########\n";

constexpr char kCtrlR = 18;
constexpr const char* kStepsAt = "\x1b[08;66H";  // where the step counter stands

double micros(Clock::duration d) { return std::chrono::duration<double, std::micro>(d).count(); }

tcp_info door_tcp(const DoorCopy& c) {
    tcp_info info{};
    socklen_t len = sizeof info;
    getsockopt(c.door, IPPROTO_TCP, TCP_INFO, &info, &len);
    return info;
}

// Bytes the door has taken from its socket so far.
long long door_bytes_read(const DoorCopy& c) {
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

// Two plain sockets of this program: an echo thread answers each 3-byte
// key with a reply of the size asked for.
struct Floor {
    int client = -1, server = -1;
    std::atomic<std::size_t> reply_size{0};
    std::thread echo;

    void start() {
        loopback_pair(client, server);
        int on = 1;
        setsockopt(server, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
        setsockopt(client, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
        echo = std::thread([this] {
            std::string reply;
            char key[3];
            for (;;) {
                std::size_t got = 0;
                while (got < sizeof key) {
                    ssize_t n = recv(server, key + got, sizeof key - got, 0);
                    if (n <= 0) return;
                    got += static_cast<std::size_t>(n);
                }
                reply.assign(reply_size.load(), 'x');
                send(server, reply.data(), reply.size(), MSG_NOSIGNAL);
            }
        });
    }

    // One round trip: a 3-byte key out, `size` bytes back.
    double trip_us(std::size_t size) {
        reply_size = size;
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
        echo.join();
        close(client);
        close(server);
    }
};

struct Figures {
    std::vector<double> door_us, floor_us;
    long long bytes = 0;
    unsigned segments = 0;
};

void print(const char* what, const char* unit, const Figures& f, int count) {
    double door = percentile(f.door_us, 0.5), floor = percentile(f.floor_us, 0.5);
    std::printf("%s, %d times, %.0f bytes each:\n", what, count,
                static_cast<double>(f.bytes) / count);
    std::printf("  door:  median %6.0f us, 99th percentile %6.0f us\n", door,
                percentile(f.door_us, 0.99));
    std::printf("  floor: median %6.0f us, 99th percentile %6.0f us\n", floor,
                percentile(f.floor_us, 0.99));
    std::printf("  median door/floor: %.2f; send calls per %s: %.2f\n", door / floor, unit,
                static_cast<double>(f.segments) / count);
}

// Moves right and back along the top row; the step counter is the last
// thing a move redraws.
bool measure_moves(DoorCopy& c, Floor& floor, int keys, long& steps, Figures& f) {
    unsigned segs_before = door_tcp(c).tcpi_data_segs_out;
    for (int k = 0; k < keys; ++k) {
        const char* key = (steps / 7) % 2 == 0 ? "\x1b[C" : "\x1b[D";
        ++steps;
        char counter[32];
        std::snprintf(counter, sizeof counter, "%4ld", steps);
        std::size_t from = c.received.size();
        auto t0 = Clock::now();
        send_bytes(c.caller, key);
        if (!read_until(c, kStepsAt, from, 5000) ||
            !read_until(c, counter, c.received.find(kStepsAt, from), 5000)) {
            std::fprintf(stderr, "no answer to key %d\n", k);
            return false;
        }
        f.door_us.push_back(micros(Clock::now() - t0));
        std::size_t size = c.received.size() - from;
        f.bytes += static_cast<long long>(size);
        f.floor_us.push_back(floor.trip_us(size));
    }
    f.segments = door_tcp(c).tcpi_data_segs_out - segs_before;
    return true;
}

// Ctrl+R redraws the whole game screen; its size is learnt once.
bool measure_redraws(DoorCopy& c, Floor& floor, int count, Figures& f) {
    std::size_t from = c.received.size();
    send_bytes(c.caller, std::string(1, kCtrlR));
    read_until(c, "\x01", from, 300);  // never comes: reads for 300 ms
    std::size_t size = c.received.size() - from;
    if (size == 0) return false;
    unsigned segs_before = door_tcp(c).tcpi_data_segs_out;
    for (int i = 0; i < count; ++i) {
        from = c.received.size();
        auto t0 = Clock::now();
        send_bytes(c.caller, std::string(1, kCtrlR));
        if (!read_total(c, from + size, 5000)) return false;
        f.door_us.push_back(micros(Clock::now() - t0));
        f.bytes += static_cast<long long>(size);
        f.floor_us.push_back(floor.trip_us(size));
    }
    f.segments = door_tcp(c).tcpi_data_segs_out - segs_before;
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

void measure_flood(DoorCopy& c, double seconds) {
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

}  // namespace

int main(int argc, char** argv) {
    int keys = argc > 1 ? std::atoi(argv[1]) : 1000;
    double flood_seconds = argc > 2 ? std::atof(argv[2]) : 3.0;
    std::string dir = make_game_dir(kRoom);

    DoorCopy c = start_copy(dir, 0, true);
    if (!read_until(c, "Weitermachen", 0, 5000)) {
        std::fprintf(stderr, "the game did not reach its title screen\n");
        return 1;
    }
    send_bytes(c.caller, "1");
    read_until(c, "Meldungen", 0, 5000);
    read_until(c, "\x01", 0, 200);  // the screen settles

    Floor floor;
    floor.start();
    long steps = 0;
    Figures moves, redraws;
    bool ok = measure_moves(c, floor, keys, steps, moves) &&
              measure_redraws(c, floor, keys / 10, redraws);
    floor.stop();
    if (ok) {
        print("a move, key to complete redraw", "key", moves, keys);
        print("a full redraw (Ctrl+R)", "screen", redraws, keys / 10);
        measure_flood(c, flood_seconds);
    }
    end_copy(c);
    std::string cleanup = "rm -rf " + dir;
    return ok && std::system(cleanup.c_str()) == 0 ? 0 : 1;
}
