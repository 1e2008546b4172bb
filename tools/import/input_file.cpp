#include "input_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "platform/file_ops.h"

namespace {

std::string megabytes(std::size_t bytes) { return std::to_string((bytes + (1u << 20) - 1) >> 20) + " MB"; }

}  // namespace

InputRead read_input_file(const std::string& path, std::string& text, std::string& fault) {
    // Without O_NONBLOCK, opening a FIFO waits for a writer.
    int fd = file_ops.open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0);
    if (fd < 0) {
        fault = std::strerror(errno);
        return InputRead::unreadable;
    }
    struct stat st {};
    if (file_ops.fstat(fd, &st) != 0) {
        fault = std::strerror(errno);
        file_ops.close(fd);
        return InputRead::unreadable;
    }
    if (!S_ISREG(st.st_mode)) {
        fault = "no regular file (a FIFO, a device or a folder); nothing read";
        file_ops.close(fd);
        return InputRead::not_regular;
    }
    auto too_large = [&](std::size_t size) {
        fault = megabytes(size) + ", more than the " + megabytes(kMaxInputBytes) +
                " a level collection or its solutions may have; nothing read";
        file_ops.close(fd);
        return InputRead::too_large;
    };
    if (static_cast<unsigned long long>(st.st_size) > kMaxInputBytes)
        return too_large(static_cast<std::size_t>(st.st_size));
    text.clear();
    text.reserve(static_cast<std::size_t>(st.st_size));
    char buffer[65536];
    for (;;) {
        ssize_t got = file_ops.read(fd, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) {
            fault = std::strerror(errno);
            file_ops.close(fd);
            return InputRead::unreadable;
        }
        if (got == 0) break;
        // A file that grows while it is read is held to the cap as well.
        if (text.size() + static_cast<std::size_t>(got) > kMaxInputBytes)
            return too_large(text.size() + static_cast<std::size_t>(got));
        text.append(buffer, static_cast<std::size_t>(got));
    }
    file_ops.close(fd);
    std::size_t lines = static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n'));
    if (lines > kMaxInputLines) {
        fault = std::to_string(lines) + " lines, more than the " + std::to_string(kMaxInputLines) +
                " a level collection or its solutions may have; nothing parsed";
        text.clear();
        return InputRead::too_large;
    }
    return InputRead::read;
}
