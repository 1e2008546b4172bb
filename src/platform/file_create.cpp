#include "platform/file_create.h"

#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "platform/file_ops.h"
#include "platform/leftovers.h"

namespace {

constexpr char kNameChars[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
constexpr int kTempTries = 100;

// Owner, group and mode for a new file or folder `fd` in `directory`.
bool give(int fd, const std::string& directory, FileMode mode) {
    auto owner = static_cast<uid_t>(-1);
    gid_t group = mode.group;
    if (file_ops.geteuid() == 0) {
        struct stat holder;
        if (file_ops.stat(directory.c_str(), &holder) != 0) return false;
        if (holder.st_uid != 0) {
            owner = holder.st_uid;
            if (group == static_cast<gid_t>(-1)) group = holder.st_gid;
        }
    }
    mode_t bits = mode.mode & 0777;
    if (owner != static_cast<uid_t>(-1) || group != static_cast<gid_t>(-1)) {
        if (file_ops.fchown(fd, owner, group) != 0) {
            // A root run that kept its file would lock the door's user out.
            if (owner != static_cast<uid_t>(-1)) return false;
            // Not a member of that group: the file keeps ours, which is
            // not the one meant to share it.
            bits &= ~static_cast<mode_t>(070);
        }
    }
    return file_ops.fchmod(fd, bits) == 0;
}

// Replaces the trailing "XXXXXX" of `path` with random characters.
bool fill_name(std::string& path) {
    constexpr std::size_t kSpan = 6;
    if (path.size() < kSpan || path.compare(path.size() - kSpan, kSpan, "XXXXXX") != 0) {
        errno = EINVAL;
        return false;
    }
    unsigned char random[kSpan];
    if (getrandom(random, sizeof random, 0) != static_cast<ssize_t>(sizeof random)) return false;
    for (std::size_t i = 0; i < kSpan; ++i)
        path[path.size() - kSpan + i] = kNameChars[random[i] % (sizeof kNameChars - 1)];
    return true;
}

}  // namespace

mode_t umask_applied(mode_t mode) {
    // Read, not set and set back: umask() would change it for a moment for
    // every thread of the process.
    mode_t mask = 022;
    int fd = ::open("/proc/self/status", O_RDONLY | O_CLOEXEC);
    if (fd >= 0) {
        char text[4096];
        ssize_t n = ::read(fd, text, sizeof text - 1);
        ::close(fd);
        if (n > 0) {
            text[n] = 0;
            if (const char* line = std::strstr(text, "\nUmask:"))
                mask = static_cast<mode_t>(std::strtoul(line + 7, nullptr, 8)) & 0777;
        }
    }
    return mode & ~mask;
}

std::string directory_of(const std::string& path) {
    std::size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return path.substr(0, slash);
}

int create_file(const std::string& path, int access, FileMode mode) {
    int fd = file_ops.open(path.c_str(), access | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) return -1;
    if (!give(fd, directory_of(path), mode)) {
        int error = errno;
        file_ops.close(fd);
        file_ops.unlink(path.c_str());
        errno = error;
        return -1;
    }
    return fd;
}

int create_temp_file(std::string& path, int access, FileMode mode) {
    std::string pattern = path;
    for (int i = 0; i < kTempTries; ++i) {
        path = pattern;
        if (!fill_name(path)) return -1;
        int fd = create_file(path, access, mode);
        if (fd >= 0 || errno != EEXIST) return fd;
    }
    return -1;
}

bool make_directory(const std::string& path, FileMode mode) {
    if (file_ops.mkdir(path.c_str(), 0700) != 0) return false;
    int fd = file_ops.open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC, 0);
    bool given = fd >= 0 && give(fd, directory_of(path), mode);
    int error = errno;
    if (fd >= 0) file_ops.close(fd);
    if (!given) {
        file_ops.rmdir(path.c_str());
        errno = error;
    }
    return given;
}

bool make_temp_directory(std::string& path, FileMode mode) {
    std::string pattern = path;
    for (int i = 0; i < kTempTries; ++i) {
        path = pattern;
        if (!fill_name(path)) return false;
        if (make_directory(path, mode)) return true;
        if (errno != EEXIST) return false;
    }
    return false;
}

bool fill_and_rename(int fd, const std::string& fresh, const std::string& path, const std::string& content,
                     bool durable) {
    bool written = true;
    std::size_t done = 0;
    while (written && done < content.size()) {
        ssize_t n = file_ops.write(fd, content.data() + done, content.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n == 0) errno = ENOSPC;
        written = n > 0;
        if (written) done += static_cast<std::size_t>(n);
    }
    written = written && (!durable || file_ops.fsync(fd) == 0);
    int error = errno;
    if (file_ops.close(fd) != 0 && written) {
        written = false;
        error = errno;
    }
    if (written && file_ops.rename(fresh.c_str(), path.c_str()) != 0) {
        written = false;
        error = errno;
    }
    if (!written) {
        file_ops.unlink(fresh.c_str());
        errno = error;
    }
    return written;
}

bool replace_file(const std::string& path, const std::string& content, FileMode mode) {
    std::string fresh = path + ".new-XXXXXX";
    int fd = create_temp_file(fresh, O_WRONLY, mode);
    if (fd < 0) return false;
    (void)mark_in_use(fd);
    return fill_and_rename(fd, fresh, path, content, true);
}
