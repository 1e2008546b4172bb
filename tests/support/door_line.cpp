#include "support/door_line.h"

#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "support/subprocess.h"

namespace {

long long now_ms() {
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

// The door on a new pseudo-terminal as a board starts it there: a session
// of its own, the terminal its controlling terminal.
DoorLine start_on_pty(const DoorStart& start) {
    DoorLine line;
    winsize size{};
    size.ws_col = 80;
    size.ws_row = 25;
    int slave = -1;
    if (openpty(&line.caller, &slave, nullptr, nullptr, &size) != 0) return line;
    fcntl(line.caller, F_SETFD, FD_CLOEXEC);
    std::vector<std::string> args = {door_program()};
    args.insert(args.end(), start.args.begin(), start.args.end());
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    std::string runtime = start.dir;
    line.pid = fork();
    if (line.pid == 0) {
        setsid();
        ioctl(slave, TIOCSCTTY, 0);
        if (chdir(start.dir.c_str()) != 0) _exit(127);
        int null = open("/dev/null", O_RDWR);
        dup2(slave, 0);
        dup2(slave, 1);
        dup2(start.stderr_fd >= 0 ? start.stderr_fd : null, 2);
        setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
        setenv("KISTRON_CHARSET", "cp437", 1);
        for (const std::string& e : start.env) {
            size_t eq = e.find('=');
            if (eq == std::string::npos) {
                unsetenv(e.c_str());
            } else {
                setenv(e.substr(0, eq).c_str(), e.c_str() + eq + 1, 1);
            }
        }
        execv(argv[0], argv.data());
        _exit(127);
    }
    close(slave);
    return line;
}

}  // namespace

GameDir::GameDir(const std::vector<std::string>& levels, int first_level) {
    std::string screens = path + "/screens";
    mkdir(screens.c_str(), 0755);
    for (std::size_t i = 0; i < levels.size(); ++i)
        put_level(first_level + static_cast<int>(i), levels[i]);
}

void GameDir::put_level(int number, const std::string& text) const {
    std::ofstream(path + "/screens/screen." + std::to_string(number), std::ios::binary) << text;
}

void GameDir::write_scores(const std::string& bytes) const {
    std::ofstream(path + "/kistron.scr", std::ios::binary) << bytes;
}

std::string GameDir::scores() const {
    std::ifstream in(path + "/kistron.scr", std::ios::binary);
    if (!in) return "<missing>";
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

int free_loopback_port() {
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    int port = -1;
    if (fd >= 0 && bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
        getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) == 0)
        port = ntohs(address.sin_port);
    if (fd >= 0) close(fd);
    return port;
}

bool tcp_pair(int& door, int& caller) {
    int listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    if (listener < 0 || bind(listener, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
        listen(listener, 1) != 0 ||
        getsockname(listener, reinterpret_cast<sockaddr*>(&addr), &len) != 0)
        return false;
    caller = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (connect(caller, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) return false;
    door = accept(listener, nullptr, nullptr);
    close(listener);
    return door >= 0;
}

const char* door_program() {
    const char* other = std::getenv("KISTRON_BENCH_DOOR");
    return other && *other ? other : KISTRON_BIN;
}

DoorLine start_door(const DoorStart& start) {
    if (start.on_pty) return start_on_pty(start);
    DoorLine line;
    int door = -1;
    if (!tcp_pair(door, line.caller)) return line;
    if (start.keep_door_end) line.door = fcntl(door, F_DUPFD_CLOEXEC, 3);
    SpawnOptions options;
    options.args = {door_program(), "-p" + std::to_string(door)};
    options.args.insert(options.args.end(), start.args.begin(), start.args.end());
    options.cwd = start.dir;
    options.env = {"XDG_RUNTIME_DIR=" + start.dir};
    options.env.insert(options.env.end(), start.env.begin(), start.env.end());
    options.inherit_fds = {door};
    options.stdout_fd = start.stdout_fd;
    options.stderr_fd = start.stderr_fd;
    line.pid = spawn_process(options);
    close(door);
    return line;
}

bool read_door(DoorLine& line, const std::function<bool()>& done, int timeout_ms,
               const std::function<void(std::string_view)>& fed) {
    long long deadline = now_ms() + timeout_ms;
    for (;;) {
        if (done()) return true;
        long long left = deadline - now_ms();
        if (left <= 0) return false;
        pollfd p{line.caller, POLLIN, 0};
        int ready = poll(&p, 1, static_cast<int>(left));
        if (ready < 0 && errno != EINTR) return done();
        if (ready <= 0) continue;
        char buf[8192];
        ssize_t n = read(line.caller, buf, sizeof buf);
        if (n <= 0) return done();
        line.received.append(buf, static_cast<std::size_t>(n));
        if (fed) fed(std::string_view(buf, static_cast<std::size_t>(n)));
    }
}

bool read_until(DoorLine& line, const std::string& want, std::size_t from, int timeout_ms) {
    return read_door(
        line, [&] { return line.received.find(want, from) != std::string::npos; }, timeout_ms);
}

bool read_total(DoorLine& line, std::size_t total, int timeout_ms) {
    return read_door(line, [&] { return line.received.size() >= total; }, timeout_ms);
}

void end_door(DoorLine& line) {
    if (line.pid > 0) kill_process(line.pid);
    line.pid = -1;
    if (line.caller >= 0) close(line.caller);
    line.caller = -1;
    if (line.door >= 0) close(line.door);
    line.door = -1;
}
