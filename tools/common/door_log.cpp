#include "door_log.h"

#include <unistd.h>

#include <cerrno>
#include <string>

#include "tool_cli.h"

namespace {

void write_all(int fd, const char* bytes, std::size_t size) {
    while (size > 0) {
        ssize_t put = write(fd, bytes, size);
        if (put < 0 && errno == EINTR) continue;
        if (put <= 0) return;  // a full disk loses the copy, never the door
        bytes += put;
        size -= static_cast<std::size_t>(put);
    }
}

}  // namespace

void copy_to_log(DoorLog& log, const char* bytes, std::size_t size) {
    if (log.cut) return;
    std::size_t room = kDoorLogBytes - log.written;
    std::size_t now = size < room ? size : room;
    write_all(log.log_fd, bytes, now);
    log.written += now;
    if (now == size) return;
    log.cut = true;
    // Colours reset and a line of its own, whatever the screen was doing.
    std::string line = "\x1b[0m\r\n" + std::string(tool_cli.program) + ": the local copy of door pid " +
                       std::to_string(log.pid) + " is cut here, after " +
                       std::to_string(kDoorLogBytes >> 20) + " MB\r\n";
    write_all(log.log_fd, line.data(), line.size());
}
