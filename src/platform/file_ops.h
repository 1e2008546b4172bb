// The system's file operations that the highscore store and the tools make,
// as one table. They call only through `file_ops`; a test puts in a table of
// its own that fails a chosen call (a short write, a failed fsync, a refused
// rename, lock, stat or chown) to show that the old data then stands.
#pragma once

#include <fcntl.h>
#include <sys/stat.h>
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
    int (*stat)(const char* path, struct stat* info);
    int (*lstat)(const char* path, struct stat* info);
    int (*fstat)(int fd, struct stat* info);
    int (*access)(const char* path, int how);
    int (*fchown)(int fd, uid_t owner, gid_t group);
    int (*fchmod)(int fd, mode_t mode);
    int (*mkdir)(const char* path, mode_t mode);
    int (*rmdir)(const char* path);
    uid_t (*geteuid)();
};

// The system's own calls.
extern const FileOps kSystemFileOps;

// The table every caller goes through: kSystemFileOps unless a test put in
// another. Main thread only, as the store and the tools are.
extern FileOps file_ops;
