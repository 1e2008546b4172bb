#include "platform/file_ops.h"

#include <limits.h>
#include <stdio.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

namespace {

int system_open(const char* path, int flags, mode_t mode) { return ::open(path, flags, mode); }
int system_lock(int fd, int command, struct flock* lock) { return ::fcntl(fd, command, lock); }
int system_stat(const char* path, struct stat* info) { return ::stat(path, info); }
int system_lstat(const char* path, struct stat* info) { return ::lstat(path, info); }
int system_fstat(int fd, struct stat* info) { return ::fstat(fd, info); }
int system_rename_with(const char* from, const char* to, unsigned flags) {
    return ::renameat2(AT_FDCWD, from, AT_FDCWD, to, flags);
}

}  // namespace

const FileOps kSystemFileOps = {
    system_open, ::close,     ::write,      ::fsync,      ::rename, ::unlink,
    system_lock, system_stat, system_lstat, system_fstat, ::access, ::fchown,
    ::fchmod,    ::mkdir,     ::rmdir,      ::geteuid,    ::read,   system_rename_with,
    ::unlinkat,  ::flock,     ::readlink,   ::realpath,   ::getcwd, ::chdir,
    ::fchdir,    ::opendir,   ::readdir,    ::closedir, ::link,   ::syncfs,
};

FileOps file_ops = kSystemFileOps;

bool read_file(const std::string& path, std::size_t limit, std::string* text) {
    // Non-blocking: a FIFO in its place must not hold the run.
    int fd = file_ops.open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0);
    if (fd < 0) return false;
    struct stat info;
    if (file_ops.fstat(fd, &info) != 0) {
        int error = errno;
        file_ops.close(fd);
        errno = error;
        return false;
    }
    if (!S_ISREG(info.st_mode)) {
        file_ops.close(fd);
        errno = S_ISDIR(info.st_mode) ? EISDIR : EINVAL;
        return false;
    }
    text->clear();
    char buffer[65536];
    while (text->size() <= limit) {
        ssize_t n = file_ops.read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            int error = errno;
            file_ops.close(fd);
            errno = error;
            return false;
        }
        if (n == 0) break;
        text->append(buffer, static_cast<std::size_t>(n));
    }
    if (text->size() > limit + 1) text->resize(limit + 1);
    file_ops.close(fd);
    return true;
}

bool list_names(const std::string& path, std::vector<std::string>* names) {
    DIR* listing = file_ops.opendir(path.c_str());
    if (listing == nullptr) return false;
    names->clear();
    errno = 0;
    while (const dirent* entry = file_ops.readdir(listing)) {
        std::string name = entry->d_name;
        if (name != "." && name != "..") names->push_back(name);
    }
    int error = errno;
    file_ops.closedir(listing);
    errno = error;
    return error == 0;
}

std::string current_directory() {
    char path[PATH_MAX];
    if (file_ops.getcwd(path, sizeof path) == nullptr) return {};
    return path;
}

std::string beside_program(const std::string& name) {
    char self[PATH_MAX];
    ssize_t length = file_ops.readlink("/proc/self/exe", self, sizeof self - 1);
    if (length <= 0) return {};
    std::string path(self, static_cast<std::size_t>(length));
    return path.substr(0, path.rfind('/') + 1) + name;
}
