#include "support/file_faults.h"

#include <cerrno>

#include "platform/file_ops.h"

namespace {

struct FaultState {
    FileFault fault;
    std::array<int, kFileOpCount> calls{};
    bool struck = false;
    bool disk_full = false;  // after a short write: every write fails
};

FaultState state;

// Counts the call; true when it is the one to fail (errno is then set).
bool fails(FileOp op) {
    int n = ++state.calls[static_cast<std::size_t>(op)];
    if (op != state.fault.op || n != state.fault.nth || state.fault.short_write) return false;
    state.struck = true;
    errno = state.fault.error;
    return true;
}

int faulty_open(const char* path, int flags, mode_t mode) {
    return fails(FileOp::open) ? -1 : kSystemFileOps.open(path, flags, mode);
}
int faulty_close(int fd) {
    // A close that fails has still closed the descriptor.
    if (fails(FileOp::close)) {
        int error = errno;
        kSystemFileOps.close(fd);
        errno = error;
        return -1;
    }
    return kSystemFileOps.close(fd);
}
ssize_t faulty_write(int fd, const void* data, std::size_t size) {
    if (fails(FileOp::write)) return -1;
    if (state.disk_full) {
        errno = state.fault.error;
        return -1;
    }
    if (state.fault.op == FileOp::write && state.fault.short_write &&
        state.calls[static_cast<std::size_t>(FileOp::write)] == state.fault.nth && size > 1) {
        state.struck = true;
        state.disk_full = true;
        return kSystemFileOps.write(fd, data, size / 2);
    }
    return kSystemFileOps.write(fd, data, size);
}
int faulty_fsync(int fd) { return fails(FileOp::fsync) ? -1 : kSystemFileOps.fsync(fd); }
int faulty_rename(const char* from, const char* to) {
    return fails(FileOp::rename) ? -1 : kSystemFileOps.rename(from, to);
}
int faulty_unlink(const char* path) {
    return fails(FileOp::unlink) ? -1 : kSystemFileOps.unlink(path);
}
int faulty_lock(int fd, int command, struct flock* lock) {
    return fails(FileOp::lock) ? -1 : kSystemFileOps.lock(fd, command, lock);
}
int faulty_stat(const char* path, struct stat* info) {
    return fails(FileOp::stat) ? -1 : kSystemFileOps.stat(path, info);
}
int faulty_lstat(const char* path, struct stat* info) {
    return fails(FileOp::lstat) ? -1 : kSystemFileOps.lstat(path, info);
}
int faulty_fstat(int fd, struct stat* info) {
    return fails(FileOp::fstat) ? -1 : kSystemFileOps.fstat(fd, info);
}
int faulty_access(const char* path, int how) {
    return fails(FileOp::access) ? -1 : kSystemFileOps.access(path, how);
}
int faulty_fchown(int fd, uid_t owner, gid_t group) {
    return fails(FileOp::fchown) ? -1 : kSystemFileOps.fchown(fd, owner, group);
}
int faulty_fchmod(int fd, mode_t mode) {
    return fails(FileOp::fchmod) ? -1 : kSystemFileOps.fchmod(fd, mode);
}
int faulty_mkdir(const char* path, mode_t mode) {
    return fails(FileOp::mkdir) ? -1 : kSystemFileOps.mkdir(path, mode);
}
int faulty_rmdir(const char* path) {
    return fails(FileOp::rmdir) ? -1 : kSystemFileOps.rmdir(path);
}
ssize_t faulty_read(int fd, void* data, std::size_t size) {
    return fails(FileOp::read) ? -1 : kSystemFileOps.read(fd, data, size);
}
int faulty_rename_with(const char* from, const char* to, unsigned flags) {
    return fails(FileOp::rename_with) ? -1 : kSystemFileOps.rename_with(from, to, flags);
}
int faulty_unlinkat(int dir_fd, const char* name, int flags) {
    return fails(FileOp::unlinkat) ? -1 : kSystemFileOps.unlinkat(dir_fd, name, flags);
}
int faulty_flock(int fd, int operation) {
    return fails(FileOp::flock) ? -1 : kSystemFileOps.flock(fd, operation);
}
ssize_t faulty_readlink(const char* path, char* target, std::size_t size) {
    return fails(FileOp::readlink) ? -1 : kSystemFileOps.readlink(path, target, size);
}
char* faulty_realpath(const char* path, char* resolved) {
    return fails(FileOp::realpath) ? nullptr : kSystemFileOps.realpath(path, resolved);
}
char* faulty_getcwd(char* path, std::size_t size) {
    return fails(FileOp::getcwd) ? nullptr : kSystemFileOps.getcwd(path, size);
}
int faulty_chdir(const char* path) {
    return fails(FileOp::chdir) ? -1 : kSystemFileOps.chdir(path);
}
int faulty_fchdir(int fd) { return fails(FileOp::fchdir) ? -1 : kSystemFileOps.fchdir(fd); }
DIR* faulty_opendir(const char* path) {
    return fails(FileOp::opendir) ? nullptr : kSystemFileOps.opendir(path);
}
// A failed readdir ends the listing with errno set.
struct dirent* faulty_readdir(DIR* listing) {
    return fails(FileOp::readdir) ? nullptr : kSystemFileOps.readdir(listing);
}
int faulty_closedir(DIR* listing) {
    // A closedir that fails has still closed the listing.
    if (fails(FileOp::closedir)) {
        int error = errno;
        kSystemFileOps.closedir(listing);
        errno = error;
        return -1;
    }
    return kSystemFileOps.closedir(listing);
}

}  // namespace

FileFaults::FileFaults(FileFault fault) {
    state = FaultState{};
    state.fault = fault;
    file_ops = FileOps{faulty_open,     faulty_close,       faulty_write,    faulty_fsync,
                       faulty_rename,   faulty_unlink,      faulty_lock,     faulty_stat,
                       faulty_lstat,    faulty_fstat,       faulty_access,   faulty_fchown,
                       faulty_fchmod,   faulty_mkdir,       faulty_rmdir,    kSystemFileOps.geteuid,
                       faulty_read,     faulty_rename_with, faulty_unlinkat, faulty_flock,
                       faulty_readlink, faulty_realpath,    faulty_getcwd,   faulty_chdir,
                       faulty_fchdir,   faulty_opendir,     faulty_readdir,  faulty_closedir,
                       kSystemFileOps.link, kSystemFileOps.syncfs};
}

FileFaults::~FileFaults() { file_ops = kSystemFileOps; }

int FileFaults::calls(FileOp op) const { return state.calls[static_cast<std::size_t>(op)]; }

bool FileFaults::struck() const { return state.struck; }
