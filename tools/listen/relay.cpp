#include "relay.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <string>

#include "platform/clock.h"
#include "translate.h"

namespace {

// Where a kernel has no pidfd, the door is looked at this often instead.
constexpr int kDoorCheckMs = 250;

void set_nonblocking(int fd) { fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK); }

struct Relay {
    int caller = -1, line = -1;
    pid_t door = 0;
    int pidfd = -1;
    int status = 0;
    bool door_ended = false;
    bool caller_gone = false;  // hung up, or cannot take more
    bool line_ended = false;   // the door closed its line (or it failed)
    std::string to_caller, to_door;
    OutputTranslation output;
    InputTranslation input;

    void look_at_door() {
        if (!door_ended && waitpid(door, &status, WNOHANG) == door) door_ended = true;
    }

    void read_caller() {
        char bytes[4096];
        ssize_t n = read(caller, bytes, sizeof bytes);
        if (n < 0 && (errno == EAGAIN || errno == EINTR)) return;
        if (n <= 0) {
            caller_gone = true;
            return;
        }
        translate_input(input, bytes, static_cast<std::size_t>(n), &to_door);
        output.telnet = input.telnet_seen;
    }

    void read_line() {
        char bytes[4096];
        ssize_t n = read(line, bytes, sizeof bytes);
        if (n < 0 && (errno == EAGAIN || errno == EINTR)) return;
        if (n <= 0) {
            line_ended = true;
            return;
        }
        translate_output(output, bytes, static_cast<std::size_t>(n), &to_caller);
    }

    // Sends what it can of `pending` to fd; false when fd can take no more.
    static bool write_some(int fd, std::string& pending) {
        ssize_t n = send(fd, pending.data(), pending.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n < 0) return errno == EAGAIN || errno == EINTR;
        pending.erase(0, static_cast<std::size_t>(n));
        return true;
    }

    void run() {
        long long flush_until = -1;
        for (;;) {
            look_at_door();
            bool door_side_over = door_ended || line_ended;
            if (caller_gone) break;
            if (door_side_over) {
                if (flush_until < 0) flush_until = monotonic_ms() + kRelayFlushSeconds * 1000;
                // The door's last bytes may still wait in the line.
                if ((to_caller.empty() && line_ended) || monotonic_ms() >= flush_until) break;
            }
            pollfd ends[3] = {{caller, 0, 0}, {line, 0, 0}, {pidfd, POLLIN, 0}};
            if (!door_side_over && to_door.size() < kRelayBuffer) ends[0].events |= POLLIN;
            if (!to_caller.empty()) ends[0].events |= POLLOUT;
            if (!line_ended && to_caller.size() < kRelayBuffer) ends[1].events |= POLLIN;
            if (!line_ended && !to_door.empty()) ends[1].events |= POLLOUT;
            if (line_ended) ends[1].fd = -1;
            if (door_ended || pidfd < 0) ends[2].fd = -1;
            int timeout = pidfd < 0 ? kDoorCheckMs : -1;
            if (flush_until >= 0) timeout = static_cast<int>(std::max(0LL, flush_until - monotonic_ms()));
            if (poll(ends, 3, timeout) < 0) {
                if (errno == EINTR) continue;
                break;
            }
            if (ends[0].revents & POLLIN) read_caller();
            if (ends[0].revents & (POLLERR | POLLHUP | POLLNVAL) && !(ends[0].revents & POLLIN))
                caller_gone = true;
            if ((ends[0].revents & POLLOUT) && !write_some(caller, to_caller)) caller_gone = true;
            if (ends[1].revents & (POLLIN | POLLHUP | POLLERR)) read_line();
            if ((ends[1].revents & POLLOUT) && !write_some(line, to_door)) line_ended = true;
        }
        // Each side learns from the close that the other has gone: the door
        // sees its caller hang up, the caller's client the door's end.
        close(caller);
        close(line);
        if (pidfd >= 0) close(pidfd);
        while (!door_ended) {
            if (waitpid(door, &status, 0) == door || errno != EINTR) door_ended = true;
        }
    }
};

}  // namespace

int relay_door(int caller, int line, pid_t door) {
    set_nonblocking(caller);
    set_nonblocking(line);
    Relay relay;
    relay.caller = caller;
    relay.line = line;
    relay.door = door;
    relay.pidfd = static_cast<int>(syscall(SYS_pidfd_open, door, 0));
    relay.run();
    return WIFEXITED(relay.status) ? WEXITSTATUS(relay.status) : 128 + WTERMSIG(relay.status);
}
