// The system's file operations that the highscore store makes on the list,
// its new file and its lock file, as one table. The store calls only
// through `file_ops`; a test puts in a table of its own that fails a
// chosen call (a short write, a failed fsync, a refused rename or lock) to
// show that the old list then stands. Everything else leaves it alone.
#pragma once

#include <fcntl.h>
#include <sys/types.h>

#include <cstddef>

struct FileOps {
    int (*open)(const char* path, int flags, mode_t mode);
    int (*close)(int fd);
    ssize_t (*write)(int fd, const void* data, std::size_t size);
    int (*fsync)(int fd);
    int (*rename)(const char* from, const char* to);
    int (*unlink)(const char* path);
    // fcntl with a lock: F_OFD_SETLK, F_OFD_SETLKW or F_OFD_GETLK.
    int (*lock)(int fd, int command, struct flock* lock);
};

// The system's own calls.
extern const FileOps kSystemFileOps;

// The table the store calls through: kSystemFileOps unless a test put in
// another. Main thread only, as the store is.
extern FileOps file_ops;
