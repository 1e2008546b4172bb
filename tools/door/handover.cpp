#include "handover.h"

#include <fcntl.h>
#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "launch.h"
#include "common/tool_cli.h"
#include "platform/file_ops.h"

namespace {

constexpr int kConnectMs = 10000;

// Connects without blocking for longer than the time-out.
bool connect_within(int fd, const sockaddr* address, socklen_t length, std::string& why) {
    if (connect(fd, address, length) == 0) return true;
    if (errno != EINPROGRESS) {
        why = strerror(errno);
        return false;
    }
    pollfd wait{fd, POLLOUT, 0};
    int ready;
    while ((ready = poll(&wait, 1, kConnectMs)) < 0 && errno == EINTR) {
    }
    if (ready == 0) {
        why = "no answer within 10 seconds";
        return false;
    }
    int error = 0;
    socklen_t size = sizeof error;
    getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &size);
    if (error != 0) {
        why = strerror(error);
        return false;
    }
    return true;
}

}  // namespace

int line_from_stdio() {
    // One descriptor carries both ways, so both must be the same line (a
    // socket, a terminal), not two pipes.
    struct stat in {}, out {};
    if (file_ops.fstat(STDIN_FILENO, &in) < 0 || file_ops.fstat(STDOUT_FILENO, &out) < 0)
        fail(kExitData, std::string("no line on standard input and output: ") +
                                   strerror(errno));
    if (in.st_dev != out.st_dev || in.st_ino != out.st_ino)
        fail(kExitData, "standard input and output are not one line (a socket or a terminal)");
    int line = fcntl(STDIN_FILENO, F_DUPFD_CLOEXEC, 3);
    if (line < 0) fail(kExitData, std::string("no line on standard input: ") + strerror(errno));
    int null = file_ops.open("/dev/null", O_RDWR | O_CLOEXEC, 0);
    if (null < 0 || dup2(null, STDIN_FILENO) < 0 || dup2(null, STDOUT_FILENO) < 0)
        fail(kExitOsError, std::string("/dev/null: ") + strerror(errno));
    file_ops.close(null);
    return line;
}

bool split_host_port(const std::string& address, std::string& host, std::string& port) {
    host = "127.0.0.1";
    port = address;
    size_t colon = address.rfind(':');
    if (colon != std::string::npos) {
        host = address.substr(0, colon);
        port = address.substr(colon + 1);
        if (host.size() >= 2 && host.front() == '[' && host.back() == ']')
            host = host.substr(1, host.size() - 2);
    }
    return !host.empty() && !port.empty() && port.size() <= 5 &&
           port.find_first_not_of("0123456789") == std::string::npos && std::stoi(port) <= 65535;
}

int line_by_connect(const std::string& address) {
    std::string host, port;
    if (!split_host_port(address, host, port))
        fail(kExitUsage, "--connect wants PORT or HOST:PORT, not " + address);
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_NUMERICSERV;
    addrinfo* found = nullptr;
    int error = getaddrinfo(host.c_str(), port.c_str(), &hints, &found);
    if (error != 0)
        fail(kExitUnavailable, "cannot find " + host + ": " + gai_strerror(error));
    std::string why = "no address";
    int line = -1;
    for (addrinfo* a = found; a && line < 0; a = a->ai_next) {
        int fd = socket(a->ai_family, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
        if (fd < 0) {
            why = strerror(errno);
            continue;
        }
        if (connect_within(fd, a->ai_addr, a->ai_addrlen, why)) {
            line = fd;
        } else {
            close(fd);
        }
    }
    freeaddrinfo(found);
    if (line < 0) fail(kExitUnavailable, "cannot connect to " + address + ": " + why);
    fcntl(line, F_SETFL, fcntl(line, F_GETFL) & ~O_NONBLOCK);
    return line;
}

int line_from_com_port(int port, const std::string& device) {
    std::string path = device.empty() ? "/dev/ttyS" + std::to_string(port - 1) : device;
    // Without O_NONBLOCK the open would wait for a carrier that a
    // line without modem control never raises.
    int line = file_ops.open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC, 0);
    if (line >= 0) fcntl(line, F_SETFL, fcntl(line, F_GETFL) & ~O_NONBLOCK);
    if (line < 0)
        fail(kExitUnavailable, "cannot open the caller's line " + path + " (COM" +
                                          std::to_string(port) + "): " + strerror(errno));
    return line;
}
