#include "door_copy.h"

#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <dirent.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>

namespace {

using Clock = std::chrono::steady_clock;

// Reads what is there, waiting until the deadline; false on time-out or end.
bool read_more(DoorCopy& c, Clock::time_point deadline) {
    int left = static_cast<int>(
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count());
    if (left <= 0) return false;
    pollfd p{c.caller, POLLIN, 0};
    if (poll(&p, 1, left) <= 0) return true;
    char buf[8192];
    ssize_t n = read(c.caller, buf, sizeof buf);
    if (n <= 0) return false;
    c.received.append(buf, static_cast<std::size_t>(n));
    return true;
}

}  // namespace

const char* door_program() {
    const char* other = std::getenv("KISTRON_BENCH_DOOR");
    return other && *other ? other : KISTRON_BIN;
}

std::string make_game_dir(const char* room) {
    char tmpl[] = "/tmp/kistron-bench-XXXXXX";
    std::string dir = mkdtemp(tmpl);
    mkdir((dir + "/screens").c_str(), 0755);
    std::ofstream(dir + "/screens/screen.1") << room;
    std::ofstream(dir + "/kistron.scr") << "Anna,3,120\r\n";
    return dir;
}

void loopback_pair(int& near, int& far) {
    int listener = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    bind(listener, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    listen(listener, 1);
    getsockname(listener, reinterpret_cast<sockaddr*>(&addr), &len);
    near = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    connect(near, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    far = accept(listener, nullptr, nullptr);
    close(listener);
}

DoorCopy start_copy(const std::string& dir, int number, bool keep_door_end) {
    DoorCopy c;
    int door = -1;
    loopback_pair(c.caller, door);
    if (keep_door_end) c.door = fcntl(door, F_DUPFD_CLOEXEC, 3);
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
        execl(door_program(), door_program(), p.c_str(), n.c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    close(door);
    return c;
}

DoorCopy start_pty_copy(const std::string& dir, int number) {
    DoorCopy c;
    winsize size{};
    size.ws_col = 80;
    size.ws_row = 25;
    int slave = -1;
    if (openpty(&c.caller, &slave, nullptr, nullptr, &size) != 0) return c;
    fcntl(c.caller, F_SETFD, FD_CLOEXEC);
    c.pid = fork();
    if (c.pid == 0) {
        setsid();
        ioctl(slave, TIOCSCTTY, 0);
        if (chdir(dir.c_str()) != 0) _exit(127);
        int null = open("/dev/null", O_RDWR);
        dup2(slave, 0);
        dup2(slave, 1);
        dup2(null, 2);
        setenv("XDG_RUNTIME_DIR", dir.c_str(), 1);
        setenv("KISTRON_CHARSET", "cp437", 1);
        std::string n = "-nBench" + std::to_string(number);
        execl(door_program(), door_program(), n.c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    close(slave);
    return c;
}

long long write_calls(pid_t pid) { return proc_field(pid, "io", "syscw:"); }

long long wake_ups(pid_t pid) {
    std::string tasks = "/proc/" + std::to_string(pid) + "/task";
    long long sum = 0;
    if (DIR* d = opendir(tasks.c_str())) {
        while (dirent* e = readdir(d)) {
            if (e->d_name[0] == '.') continue;
            std::ifstream in(tasks + "/" + e->d_name + "/status");
            std::string line;
            while (std::getline(in, line))
                if (line.rfind("voluntary_ctxt_switches:", 0) == 0)
                    sum += std::atoll(line.c_str() + std::strlen("voluntary_ctxt_switches:"));
        }
        closedir(d);
    }
    return sum;
}

bool read_until(DoorCopy& c, const std::string& want, std::size_t from, int timeout_ms) {
    auto deadline = Clock::now() + std::chrono::milliseconds(timeout_ms);
    while (c.received.find(want, from) == std::string::npos)
        if (!read_more(c, deadline)) return false;
    return true;
}

bool read_total(DoorCopy& c, std::size_t total, int timeout_ms) {
    auto deadline = Clock::now() + std::chrono::milliseconds(timeout_ms);
    while (c.received.size() < total)
        if (!read_more(c, deadline)) return false;
    return true;
}

void send_bytes(int fd, const std::string& bytes) {
    ssize_t ignored = write(fd, bytes.data(), bytes.size());
    (void)ignored;
}

void end_copy(DoorCopy& c) {
    kill(c.pid, SIGKILL);
    waitpid(c.pid, nullptr, 0);
    close(c.caller);
    if (c.door >= 0) close(c.door);
}

long proc_field(pid_t pid, const char* file, const char* field) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/" + file);
    std::string line;
    while (std::getline(in, line))
        if (line.rfind(field, 0) == 0) return std::atol(line.c_str() + std::string(field).size());
    return -1;
}

double percentile(std::vector<double> values, double p) {
    if (values.empty()) return 0;
    std::sort(values.begin(), values.end());
    return values[static_cast<std::size_t>(p * static_cast<double>(values.size() - 1))];
}
