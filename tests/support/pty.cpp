#include "support/pty.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <string_view>

#include "support/vterm_screen.h"

PtyProcess spawn_in_pty(const SpawnOptions& options, int columns, int rows) {
    PtyProcess pty;
    winsize size{};
    size.ws_col = static_cast<unsigned short>(columns);
    size.ws_row = static_cast<unsigned short>(rows);
    int master, slave;
    if (openpty(&master, &slave, nullptr, nullptr, &size) != 0) return pty;
    fcntl(master, F_SETFD, FD_CLOEXEC);
    fcntl(slave, F_SETFD, FD_CLOEXEC);
    tcgetattr(slave, &pty.initial);
    SpawnOptions with_tty = options;
    with_tty.controlling_tty = ptsname(master);
    pty.pid = spawn_process(with_tty);
    pty.master = master;
    pty.slave = slave;
    return pty;
}

bool pty_settings(const PtyProcess& pty, termios* settings) {
    return tcgetattr(pty.slave, settings) == 0;
}

int wait_pty_exit(PtyProcess& pty, int timeout_ms) {
    int code = wait_exit(pty.pid, timeout_ms);
    if (code >= 0) pty.pid = -1;
    return code;
}

int press_until_exit(PtyProcess& pty, const std::string& key, int timeout_ms) {
    for (int waited = 0; waited < timeout_ms; waited += 50) {
        write_all(pty.master, key);
        int code = wait_pty_exit(pty, 50);
        if (code >= 0) return code;
    }
    return -1;
}

void close_pty(PtyProcess& pty) {
    if (pty.master >= 0) close(pty.master);
    if (pty.slave >= 0) close(pty.slave);
    pty.master = pty.slave = -1;
    if (pty.pid > 0) kill_process(pty.pid);
    pty.pid = -1;
}

bool wait_for_text(PtyProcess& pty, VtermScreen& screen, const std::string& text, int timeout_ms) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    while (screen.text().find(text) == std::string::npos) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                        deadline - std::chrono::steady_clock::now())
                        .count();
        if (left <= 0) return false;
        pollfd p{pty.master, POLLIN, 0};
        if (poll(&p, 1, static_cast<int>(left)) <= 0) continue;
        char buf[4096];
        ssize_t n = read(pty.master, buf, sizeof buf);
        if (n <= 0) return false;
        screen.feed_utf8(std::string_view(buf, static_cast<std::size_t>(n)));
    }
    return true;
}
