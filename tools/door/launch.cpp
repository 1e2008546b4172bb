#include "launch.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "common/tool_cli.h"
#include "platform/file_ops.h"

namespace {

// A drop file is a few dozen short lines; anything this big is not one.
constexpr size_t kMaxFileSize = 64 * 1024;

}  // namespace

std::string read_drop_file(const std::string& path) {
    // Without O_NONBLOCK, opening a FIFO would wait for a writer for ever.
    int fd = file_ops.open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0);
    if (fd < 0) fail(kExitNoInput, "cannot open " + path + ": " + strerror(errno));
    struct stat st {};
    if (file_ops.fstat(fd, &st) == 0 && !S_ISREG(st.st_mode))
        fail(kExitNoInput, "cannot read " + path + ": no regular file (a FIFO, a device or a folder)");
    std::string data;
    char buffer[4096];
    for (;;) {
        ssize_t got = file_ops.read(fd, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) fail(kExitNoInput, "cannot read " + path + ": " + strerror(errno));
        if (got == 0) break;
        data.append(buffer, static_cast<size_t>(got));
        if (data.size() > kMaxFileSize) fail(kExitData, path + ": too large for a drop file");
    }
    file_ops.close(fd);
    return data;
}

std::string beside_launcher(const char* name) {
    std::string path = beside_program(name);
    if (path.empty()) fail(kExitOsError, std::string("cannot find myself: ") + strerror(errno));
    return path;
}

void keep_for_door(int fd, const std::string& what) {
    int flags = fcntl(fd, F_GETFD);
    if (flags < 0) fail(kExitData, what + " is not an open descriptor");
    if ((flags & FD_CLOEXEC) && fcntl(fd, F_SETFD, flags & ~FD_CLOEXEC) < 0)
        fail(kExitOsError, std::string("cannot keep the line open: ") + strerror(errno));
}

void exec_door(const std::string& door, std::vector<std::string> arguments) {
    std::vector<char*> pointers;
    for (auto& argument : arguments) pointers.push_back(argument.data());
    pointers.push_back(nullptr);
    execv(door.c_str(), pointers.data());
    fail(kExitUnavailable, "cannot start " + door + ": " + strerror(errno));
}
