#include "support/door_session.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>

const char* const kCorridorLevel =
    "#######\n"
    "#@ $ .#\n"
    "#     #\n"
    "#######\n";

const char* const kOnePushLevel =
    "#####\n"
    "#@$.#\n"
    "#####\n";

DoorSession::DoorSession(const GameDir& dir, const std::vector<std::string>& args, bool fast_clock,
                         const std::vector<std::string>& env, int console_fd)
    : clock_speed_file(dir.path + "/clock-speed") {
    DoorStart start(dir.path, args);
    if (fast_clock) {
        start.env.push_back("LD_PRELOAD=" KISTRON_FAST_CLOCK);
        start.env.push_back("KISTRON_CLOCK_SPEED_FILE=" + clock_speed_file);
        // Under the sanitizers the preloaded library comes before their
        // runtime, which they would otherwise refuse.
        const char* asan = std::getenv("ASAN_OPTIONS");
        start.env.push_back(std::string("ASAN_OPTIONS=") +
                            (asan && *asan ? std::string(asan) + ":" : "") +
                            "verify_asan_link_order=0");
    }
    start.env.insert(start.env.end(), env.begin(), env.end());
    start.stdout_fd = console_fd;
    int log = open((logs.path() + "/stderr").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    start.stderr_fd = log;
    line = start_door(start);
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
    return read_door(
        line, [&] { return done(screen); }, timeout_ms,
        [&](std::string_view bytes) { screen.feed_cp437(bytes); });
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
