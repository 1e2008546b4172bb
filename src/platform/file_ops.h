// Every call that the highscore store and the tools make to the file system,
// as one table. They call only through `file_ops` (and the helpers below and
// in file_create.h and leftovers.h, which do too); a test puts in a table of
// its own that fails a chosen call (a short write, a failed fsync, a refused
// rename, lock, stat or chown) to show that the old data then stands.
// scripts/check-file-calls keeps direct calls out of src/ and tools/.
#pragma once

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/types.h>

#include <cstddef>
#include <string>
#include <vector>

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
    ssize_t (*read)(int fd, void* data, std::size_t size);
    // renameat2 between paths: RENAME_NOREPLACE, RENAME_EXCHANGE or 0.
    int (*rename_with)(const char* from, const char* to, unsigned flags);
    int (*unlinkat)(int dir_fd, const char* name, int flags);
    // flock: LOCK_EX, LOCK_SH, LOCK_UN, with LOCK_NB.
    int (*flock)(int fd, int operation);
    ssize_t (*readlink)(const char* path, char* target, std::size_t size);
    char* (*realpath)(const char* path, char* resolved);
    char* (*getcwd)(char* path, std::size_t size);
    int (*chdir)(const char* path);
    int (*fchdir)(int fd);
    DIR* (*opendir)(const char* path);
    struct dirent* (*readdir)(DIR* listing);
    int (*closedir)(DIR* listing);
    int (*link)(const char* from, const char* to);
    int (*syncfs)(int fd);
};

// The system's own calls.
extern const FileOps kSystemFileOps;

// The table every caller goes through: kSystemFileOps unless a test put in
// another. Main thread only, as the store and the tools are.
extern FileOps file_ops;

// Helpers made of the table's calls.

// Reads the regular file `path` whole, but at most `limit` + 1 bytes, so that
// a caller sees that it is longer than `limit`. A file that is no regular
// one is not read (false with EISDIR for a folder, EINVAL otherwise), nor
// waited for. false with errno on failure.
[[nodiscard]] bool read_file(const std::string& path, std::size_t limit, std::string* text);

// The names in folder `path`, "." and ".." left out; false with errno.
[[nodiscard]] bool list_names(const std::string& path, std::vector<std::string>* names);

// The working directory; empty with errno when it cannot be told.
std::string current_directory();

// The file `name` in the folder of the running program, found through
// /proc/self/exe; empty with errno when that cannot be read.
std::string beside_program(const std::string& name);
