#include "platform/file_ops.h"

#include <unistd.h>

#include <cstdio>

namespace {

int system_open(const char* path, int flags, mode_t mode) { return ::open(path, flags, mode); }
int system_lock(int fd, int command, struct flock* lock) { return ::fcntl(fd, command, lock); }
int system_stat(const char* path, struct stat* info) { return ::stat(path, info); }
int system_lstat(const char* path, struct stat* info) { return ::lstat(path, info); }
int system_fstat(int fd, struct stat* info) { return ::fstat(fd, info); }

}  // namespace

const FileOps kSystemFileOps = {
    system_open,  ::close,      ::write,  ::fsync,  ::rename, ::unlink, system_lock, system_stat,
    system_lstat, system_fstat, ::access, ::fchown, ::fchmod, ::mkdir,  ::rmdir,     ::geteuid};

FileOps file_ops = kSystemFileOps;
