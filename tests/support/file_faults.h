// Faults in the file operations of the store and the tools: a table for
// file_ops that forwards every call (geteuid, which cannot fail, unfailed) to the system's and
// fails the n-th call of one operation, as a full disk, a disk error or a refusing file system
// would.
#pragma once

#include <array>
#include <cstddef>

enum class FileOp {
    open,
    close,
    write,
    fsync,
    rename,
    unlink,
    lock,
    stat,
    lstat,
    fstat,
    access,
    fchown,
    fchmod,
    mkdir,
    rmdir,
    read,
    rename_with,
    unlinkat,
    flock,
    readlink,
    realpath,
    getcwd,
    chdir,
    fchdir,
    opendir,
    readdir,
    closedir,
};
inline constexpr std::size_t kFileOpCount = 27;

struct FileFault {
    FileOp op = FileOp::write;
    int nth = 0;    // the call of `op` that fails, from 1; 0 fails none
    int error = 0;  // its errno
    // For a write: the n-th call writes half of what it was given, and the
    // next one fails with `error`, as when the disk fills up part-way.
    bool short_write = false;
};

// Puts the failing table in for as long as it lives, and counts every call.
class FileFaults {
public:
    explicit FileFaults(FileFault fault = {});
    ~FileFaults();
    FileFaults(const FileFaults&) = delete;
    FileFaults& operator=(const FileFaults&) = delete;

    // Calls of `op` made so far, the failed one included.
    int calls(FileOp op) const;
    // Whether the fault has struck.
    bool struck() const;
};
