// A whole scripted game over loopback TCP, as a caller plays it:
// keystroke-to-screen latency, bytes and write calls per key, the memory of
// one copy, and a hundred copies started at once.
//
//   game_bench [keys] [copies]

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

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

struct Copy {
    pid_t pid = -1;
    int caller = -1;
    std::string received;
};

std::string make_game_dir() {
    char tmpl[] = "/tmp/kistron-bench-XXXXXX";
    std::string dir = mkdtemp(tmpl);
    mkdir((dir + "/screens").c_str(), 0755);
    std::ofstream(dir + "/screens/screen.1") << kRoom;
    std::ofstream(dir + "/kistron.scr") << "Anna,3,120\r\n";
    return dir;
}

Copy start_copy(const std::string& dir, int number) {
    Copy c;
    int listener = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    bind(listener, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    listen(listener, 1);
    getsockname(listener, reinterpret_cast<sockaddr*>(&addr), &len);
    c.caller = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    connect(c.caller, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    int door = accept(listener, nullptr, nullptr);
    close(listener);
    c.pid = fork();
    if (c.pid == 0) {
        if (chdir(dir.c_str()) != 0) _exit(127);
        int null = open("/dev/null", O_RDWR);
        dup2(null, 0);
        dup2(null, 1);
        dup2(null, 2);
        setenv("XDG_RUNTIME_DIR", dir.c_str(), 1);
        std::string p = "-p" + std::to_string(door);
        std::string n = "-nBench" + std::to_string(number);
        execl(KISTRON_BIN, KISTRON_BIN, p.c_str(), n.c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    close(door);
    return c;
}

// Reads until `want` has arrived since `from`; false on time-out.
bool read_until(Copy& c, const std::string& want, std::size_t from, int timeout_ms) {
    auto deadline = Clock::now() + std::chrono::milliseconds(timeout_ms);
    while (c.received.find(want, from) == std::string::npos) {
        int left = static_cast<int>(
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count());
        if (left <= 0) return false;
        pollfd p{c.caller, POLLIN, 0};
        if (poll(&p, 1, left) <= 0) continue;
        char buf[8192];
        ssize_t n = read(c.caller, buf, sizeof buf);
        if (n <= 0) return false;
        c.received.append(buf, static_cast<std::size_t>(n));
    }
    return true;
}

long proc_field(pid_t pid, const char* file, const char* field) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/" + file);
    std::string line;
    while (std::getline(in, line))
        if (line.rfind(field, 0) == 0) return std::atol(line.c_str() + std::string(field).size());
    return -1;
}

// Counts the copy's send and write calls with strace attached to all its
// threads, over `keys` more keys; -1 when strace is not there.
long count_write_calls(Copy& c, int keys, long& steps);

void send(Copy& c, const std::string& bytes) {
    ssize_t ignored = write(c.caller, bytes.data(), bytes.size());
    (void)ignored;
}

void end_copy(Copy& c) {
    kill(c.pid, SIGKILL);
    waitpid(c.pid, nullptr, 0);
    close(c.caller);
}

// Walks right and back along the top row; every key is one step, and the
// step counter is the last thing a key redraws.
bool play_keys(Copy& c, int keys, long& steps, std::vector<double>* latency_us, long* bytes) {
    const std::string right = "\x1b[C", left = "\x1b[D";
    for (int k = 0; k < keys; ++k) {
        const std::string& key = (steps / 7) % 2 == 0 ? right : left;
        ++steps;
        char counter[32];
        std::snprintf(counter, sizeof counter, "%4ld", steps);
        std::size_t from = c.received.size();
        auto t0 = Clock::now();
        send(c, key);
        if (!read_until(c, "\x1b[08;66H", from, 5000) ||
            !read_until(c, counter, c.received.find("\x1b[08;66H", from), 5000)) {
            std::fprintf(stderr, "no answer to key %d\n", k);
            return false;
        }
        auto t1 = Clock::now();
        if (latency_us) latency_us->push_back(std::chrono::duration<double, std::micro>(t1 - t0).count());
        if (bytes) *bytes += static_cast<long>(c.received.size() - from);
    }
    return true;
}

long count_write_calls(Copy& c, int keys, long& steps) {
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

double percentile(std::vector<double> v, double p) {
    std::sort(v.begin(), v.end());
    return v[static_cast<std::size_t>(p * static_cast<double>(v.size() - 1))];
}

}  // namespace

int main(int argc, char** argv) {
    int keys = argc > 1 ? std::atoi(argv[1]) : 400;
    int copies = argc > 2 ? std::atoi(argv[2]) : 100;
    std::string dir = make_game_dir();

    // One copy through a scripted game.
    Copy c = start_copy(dir, 0);
    if (!read_until(c, "Weitermachen", 0, 5000)) {
        std::fprintf(stderr, "the game did not reach its title screen\n");
        return 1;
    }
    send(c, "1");
    read_until(c, "Meldungen", 0, 5000);
    usleep(100000);

    std::vector<double> latency_us;
    long bytes = 0;
    long steps = 0;
    if (!play_keys(c, keys, steps, &latency_us, &bytes)) return 1;
    long writes = count_write_calls(c, keys, steps);
    long peak_kb = proc_field(c.pid, "status", "VmHWM:");
    end_copy(c);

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
    std::vector<Copy> all;
    auto t0 = Clock::now();
    for (int i = 0; i < copies; ++i) all.push_back(start_copy(dir, i + 1));
    int reached = 0;
    for (auto& one : all) reached += read_until(one, "Weitermachen", 0, 20000);
    auto t1 = Clock::now();
    long rss_kb = 0, pss_kb = 0;
    for (auto& one : all) {
        rss_kb += std::max(0L, proc_field(one.pid, "status", "VmRSS:"));
        pss_kb += std::max(0L, proc_field(one.pid, "smaps_rollup", "Pss:"));
    }
    for (auto& one : all) end_copy(one);
    std::printf("%d copies started at once: %d reached the title screen in %.0f ms\n", copies,
                reached, std::chrono::duration<double, std::milli>(t1 - t0).count());
    std::printf("  total memory: %ld kB resident, %ld kB proportional (shared pages split)\n", rss_kb,
                pss_kb);
    std::string cleanup = "rm -rf " + dir;
    return std::system(cleanup.c_str()) == 0 ? 0 : 1;
}
