#include "platform/file_ops.h"

#include <unistd.h>

#include <cstdio>

namespace {

int system_open(const char* path, int flags, mode_t mode) { return ::open(path, flags, mode); }
int system_lock(int fd, int command, struct flock* lock) { return ::fcntl(fd, command, lock); }

}  // namespace

const FileOps kSystemFileOps = {system_open, ::close, ::write, ::fsync, ::rename, ::unlink, system_lock};

FileOps file_ops = kSystemFileOps;
