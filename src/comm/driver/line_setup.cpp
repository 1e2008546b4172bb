// Setting up a line: what the descriptor a board left open is, and the
// driver's table of the lines registered.
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include "comm/driver/line.h"

namespace comm_driver {

DriverState& driver() {
    static DriverState& state = *new DriverState;
    return state;
}

Line* find_line(uint16_t handle) {
    if (handle >= kMaxLines) return nullptr;
    return driver().lines[handle].load(std::memory_order_acquire);
}

bool is_socket(const Line& line) {
    return line.kind == LineKind::tcp || line.kind == LineKind::socket;
}

LineKind classify(int fd) {
    if (fcntl(fd, F_GETFD) < 0) return LineKind::none;
    struct stat st {};
    if (fstat(fd, &st) != 0) return LineKind::none;
    if (S_ISSOCK(st.st_mode)) {
        int domain = 0, type = 0;
        socklen_t len = sizeof domain;
        getsockopt(fd, SOL_SOCKET, SO_DOMAIN, &domain, &len);
        len = sizeof type;
        getsockopt(fd, SOL_SOCKET, SO_TYPE, &type, &len);
        bool inet = domain == AF_INET || domain == AF_INET6;
        return inet && type == SOCK_STREAM ? LineKind::tcp : LineKind::socket;
    }
    if (isatty(fd)) {
        termios tio{};
        int status = 0;
        bool clocal = tcgetattr(fd, &tio) == 0 && (tio.c_cflag & CLOCAL);
        if (!clocal && ioctl(fd, TIOCMGET, &status) == 0) return LineKind::modem;
        return LineKind::tty;
    }
    return LineKind::stream;
}

// A caller whose network vanished without closing is noticed within about
// two minutes, also while unacknowledged output waits.
void set_tcp_options(int fd) {
    int on = 1, idle = 60, interval = 15, count = 4;
    unsigned user_timeout_ms = 120000;
    setsockopt(fd, SOL_SOCKET, SO_KEEPALIVE, &on, sizeof on);
    setsockopt(fd, IPPROTO_TCP, TCP_KEEPIDLE, &idle, sizeof idle);
    setsockopt(fd, IPPROTO_TCP, TCP_KEEPINTVL, &interval, sizeof interval);
    setsockopt(fd, IPPROTO_TCP, TCP_KEEPCNT, &count, sizeof count);
    setsockopt(fd, IPPROTO_TCP, TCP_USER_TIMEOUT, &user_timeout_ms, sizeof user_timeout_ms);
    // The sender already gathers bursts; Nagle would only hold back the
    // tail of a screen until the caller's delayed acknowledgement.
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
}

bool hang_up_seen(short revents) { return revents & (POLLHUP | POLLERR | POLLNVAL | POLLRDHUP); }

bool carrier_up(const Line& line) {
    int status = 0;
    if (ioctl(line.fd, TIOCMGET, &status) != 0) return false;
    return status & TIOCM_CAR;
}

}  // namespace comm_driver
