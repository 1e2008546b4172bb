// New files and folders that nobody but their creator can open before they
// have their final owner, group and mode. A file made with the umask's
// default and narrowed afterwards leaves a moment in which another user may
// open it, and a descriptor opened then keeps reading; so every writer of
// the store and the tools creates through here.
//
// Owner: the owner of the folder that holds the new file. A run as root (a
// sysop's one-off, a cron job) hands what it makes to that owner, so the
// door's user can replace and lock it afterwards; any other user keeps its
// own files, as it cannot give them away.
#pragma once

#include <sys/types.h>

#include <string>

struct FileMode {
    mode_t mode = 0600;                    // the permission bits, whatever the umask
    gid_t group = static_cast<gid_t>(-1);  // -1: the system's choice (the folder's on a root run)
};

// Creates `path`, which must not exist yet, never through a symbolic link,
// opened with `access` (O_RDONLY, O_WRONLY or O_RDWR). It is made 0600, given
// its owner and `mode.group` (where the system refuses that group, the group
// gets no rights at all), then `mode.mode`. -1 on failure with errno the
// cause; nothing is left behind then.
[[nodiscard]] int create_file(const std::string& path, int access, FileMode mode);

// The same under a free name: the trailing "XXXXXX" of `path` becomes six
// random letters and digits.
[[nodiscard]] int create_temp_file(std::string& path, int access, FileMode mode);

// A new folder the same way; false with errno on failure.
[[nodiscard]] bool make_directory(const std::string& path, FileMode mode);
[[nodiscard]] bool make_temp_directory(std::string& path, FileMode mode);

// Writes `content` to a new file beside `path` (`path` ".new-XXXXXX",
// marked in use while it is written, see leftovers.h), flushes it to the
// disk and renames it over `path`, so a reader sees the old file or the new
// one whole. false with errno on failure; the old file then stands and the
// new one is gone.
[[nodiscard]] bool replace_file(const std::string& path, const std::string& content, FileMode mode);

// Writes `content` to the new file `fresh`, open as `fd`, which it closes,
// and renames it over `path`; with `durable`, flushed to the disk first.
// false with errno on failure, `fresh` then gone and `path` as it was.
[[nodiscard]] bool fill_and_rename(int fd, const std::string& fresh, const std::string& path,
                                   const std::string& content, bool durable);

// `mode` as the process's umask would leave it: the mode a file gets that
// takes after no other (a brand-new list, a new bulletin).
mode_t umask_applied(mode_t mode);

// The folder that holds `path` ("." for a bare name).
std::string directory_of(const std::string& path);
