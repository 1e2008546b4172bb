#include "socket_activation.h"

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "platform/file_ops.h"

namespace {

constexpr int kFirstPassedFd = 3;  // SD_LISTEN_FDS_START

bool same_file(int a, int b) {
    struct stat sa {}, sb {};
    return file_ops.fstat(a, &sa) == 0 && file_ops.fstat(b, &sb) == 0 && sa.st_dev == sb.st_dev &&
           sa.st_ino == sb.st_ino;
}

bool socket_option(int fd, int option, int& value) {
    socklen_t length = sizeof value;
    return getsockopt(fd, SOL_SOCKET, option, &value, &length) == 0;
}

}  // namespace

bool systemd_listener(int& fd, std::string& error) {
    fd = -1;
    const char* pid = std::getenv("LISTEN_PID");
    const char* count = std::getenv("LISTEN_FDS");
    if (!pid || !count) return true;
    bool ours = std::strtol(pid, nullptr, 10) == getpid();
    long fds = std::strtol(count, nullptr, 10);
    unsetenv("LISTEN_PID");
    unsetenv("LISTEN_FDS");
    unsetenv("LISTEN_FDNAMES");
    if (!ours) return true;
    if (fds != 1) {
        error = "systemd passed " + std::string(count) + " sockets; one is wanted";
        return false;
    }
    int type = 0, listening = 0;
    if (!socket_option(kFirstPassedFd, SO_TYPE, type) ||
        !socket_option(kFirstPassedFd, SO_ACCEPTCONN, listening) || type != SOCK_STREAM ||
        !listening) {
        error = "the socket systemd passed is no listening stream socket (set Accept=no)";
        return false;
    }
    fcntl(kFirstPassedFd, F_SETFD, FD_CLOEXEC);
    fcntl(kFirstPassedFd, F_SETFL, fcntl(kFirstPassedFd, F_GETFL) | O_NONBLOCK);
    fd = kFirstPassedFd;
    return true;
}

bool inetd_connection(int& fd, std::string& error) {
    fd = -1;
    int type = 0, listening = 0;
    if (!socket_option(STDIN_FILENO, SO_TYPE, type) || type != SOCK_STREAM ||
        !socket_option(STDIN_FILENO, SO_ACCEPTCONN, listening) || listening) {
        error = "--inetd wants a connected stream socket on standard input (inetd's nowait)";
        return false;
    }
    bool errors_too = same_file(STDIN_FILENO, STDERR_FILENO);
    int line = fcntl(STDIN_FILENO, F_DUPFD_CLOEXEC, 3);
    int null = file_ops.open("/dev/null", O_RDWR | O_CLOEXEC, 0);
    if (line < 0 || null < 0) {
        error = std::string("cannot take the connection: ") + std::strerror(errno);
        return false;
    }
    dup2(null, STDIN_FILENO);
    if (same_file(line, STDOUT_FILENO)) dup2(null, STDOUT_FILENO);
    if (errors_too) dup2(null, STDERR_FILENO);
    file_ops.close(null);
    fd = line;
    return true;
}
