#include "platform/sysop_report.h"

#include <fcntl.h>
#include <limits.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// "kistron: ", or "kistron: node 3: " where a launcher told the node
// (KISTRON_NODE, a number of at most five digits), so that lines of several
// nodes in one log can be told apart.
std::size_t line_prefix(char* line, std::size_t room) {
    const char* node = std::getenv("KISTRON_NODE");
    std::size_t digits = node ? std::strspn(node, "0123456789") : 0;
    if (digits == 0 || digits > 5 || node[digits] != '\0')
        return static_cast<std::size_t>(std::snprintf(line, room, "kistron: "));
    return static_cast<std::size_t>(std::snprintf(line, room, "kistron: node %s: ", node));
}

}  // namespace

void report_to_sysop(const char* format, ...) {
    char line[1024];
    const std::size_t prefix = line_prefix(line, sizeof line);
    va_list args;
    va_start(args, format);
    int n = std::vsnprintf(line + prefix, sizeof line - prefix - 1, format, args);
    va_end(args);
    if (n < 0) return;
    std::size_t length = prefix + std::min<std::size_t>(static_cast<std::size_t>(n), sizeof line - prefix - 2);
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
