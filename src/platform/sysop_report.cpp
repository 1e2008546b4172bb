#include "platform/sysop_report.h"

#include <fcntl.h>
#include <limits.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>

void report_to_sysop(const char* format, ...) {
    char line[1024] = "kistron: ";
    constexpr std::size_t kPrefix = sizeof "kistron: " - 1;
    va_list args;
    va_start(args, format);
    int n = std::vsnprintf(line + kPrefix, sizeof line - kPrefix - 1, format, args);
    va_end(args);
    if (n < 0) return;
    std::size_t length = kPrefix + std::min<std::size_t>(static_cast<std::size_t>(n), sizeof line - kPrefix - 2);
    line[length++] = '\n';
    int saved = errno;
    std::fflush(stderr);
    ssize_t written = write(STDERR_FILENO, line, length);
    (void)written;  // nowhere left to report a failing standard error
    errno = saved;
}

std::string working_directory() {
    char path[PATH_MAX];
    if (getcwd(path, sizeof path) == nullptr) return "(unknown)";
    return path;
}

const char* descriptor_problem(int fd) {
    if (fcntl(fd, F_GETFD) >= 0) return nullptr;
    return std::strerror(errno);
}
