#include "support/door_session.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <chrono>
#include <fstream>
#include <sstream>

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

namespace {

long long now_ms() {
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

}  // namespace

const char* const kCorridorLevel =
    "#######\n"
    "#@ $ .#\n"
    "#     #\n"
    "#######\n";

const char* const kOnePushLevel =
    "#####\n"
    "#@$.#\n"
    "#####\n";

GameDir::GameDir(const std::vector<std::string>& levels, int first_level)  {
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

DoorSession::DoorSession(const GameDir& dir, const std::vector<std::string>& args, bool fast_clock,
                         const std::vector<std::string>& env, int console_fd)
    : clock_speed_file(dir.path + "/clock-speed") {
    int door = -1;
    if (!tcp_pair(door, caller)) return;
    SpawnOptions options;
    options.args = {KISTRON_BIN, "-p" + std::to_string(door)};
    options.args.insert(options.args.end(), args.begin(), args.end());
    options.cwd = dir.path;
    options.env = {"XDG_RUNTIME_DIR=" + dir.path};
    if (fast_clock) {
        options.env.push_back("LD_PRELOAD=" KISTRON_FAST_CLOCK);
        options.env.push_back("KISTRON_CLOCK_SPEED_FILE=" + dir.path + "/clock-speed");
        // Under the sanitizers the preloaded library comes before their
        // runtime, which they would otherwise refuse.
        const char* asan = std::getenv("ASAN_OPTIONS");
        options.env.push_back(std::string("ASAN_OPTIONS=") + (asan && *asan ? std::string(asan) + ":" : "") +
                              "verify_asan_link_order=0");
    }
    options.env.insert(options.env.end(), env.begin(), env.end());
    options.inherit_fds = {door};
    options.stdout_fd = console_fd;
    int log = open((logs.path() + "/stderr").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    options.stderr_fd = log;
    pid = spawn_process(options);
    close(door);
    if (log >= 0) close(log);
}

std::string DoorSession::sysop_log() const {
    std::ifstream in(logs.path() + "/stderr", std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

DoorSession::~DoorSession() {
    if (pid > 0) kill_process(pid);
    if (caller >= 0) close(caller);
}

void DoorSession::speed_up_clock(int speed) {
    std::ofstream(clock_speed_file) << speed;
}

void DoorSession::send(const std::string& bytes) { write_all(caller, bytes); }

bool DoorSession::wait_for(const std::string& text, int timeout_ms) {
    return wait_until(
        [&](const VtermScreen& s) { return s.text().find(text) != std::string::npos; }, timeout_ms);
}

bool DoorSession::wait_until(const std::function<bool(const VtermScreen&)>& done, int timeout_ms) {
    long long deadline = now_ms() + timeout_ms;
    for (;;) {
        if (done(screen)) return true;
        long long left = deadline - now_ms();
        if (left <= 0) return false;
        pollfd p{caller, POLLIN, 0};
        if (poll(&p, 1, static_cast<int>(left)) <= 0) continue;
        char buf[4096];
        ssize_t n = read(caller, buf, sizeof buf);
        if (n <= 0) return done(screen);
        received.append(buf, static_cast<std::size_t>(n));
        screen.feed_cp437(std::string_view(buf, static_cast<std::size_t>(n)));
    }
}

void DoorSession::drain(int ms) { wait_for(std::string(1, '\x01'), ms); }

bool DoorSession::press(const std::string& keys, const std::string& text, int timeout_ms) {
    send(keys);
    return wait_for(text, timeout_ms);
}

bool DoorSession::open_timed_level(const std::string& key, int minutes, int timeout_ms) {
    auto shown = [](int left) {
        char text[32];
        std::snprintf(text, sizeof text, "Restzeit:%4d", left);
        return std::string(text);
    };
    const std::string first = shown(minutes + 1), later = shown(minutes);
    send(key);
    return wait_until(
        [&](const VtermScreen& s) {
            const std::string text = s.text();
            return text.find(first) != std::string::npos || text.find(later) != std::string::npos;
        },
        timeout_ms);
}

void DoorSession::hang_up() {
    if (caller >= 0) close(caller);
    caller = -1;
}

int DoorSession::wait_exit_code(int timeout_ms) {
    if (caller >= 0) drain(50);
    int code = wait_exit(pid, timeout_ms);
    if (code >= 0) pid = -1;
    return code;
}
