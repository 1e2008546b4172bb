#include "platform/instance_lock.h"

#include "platform/file_create.h"
#include "platform/file_ops.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

struct InstanceDirectory {
    char problem[4200] = {};  // the last refusal, for the sysop
};

InstanceDirectory names;

void note_problem(const char* dir, const char* cause) {
    std::snprintf(names.problem, sizeof names.problem, "%s: %s", dir, cause);
}

// The user's runtime directory: ours, a real directory (lstat, so a planted
// symlink does not count), no write for group or others.
bool private_runtime_directory(const char* dir) {
    struct stat st;
    if (file_ops.lstat(dir, &st) != 0) return false;
    return S_ISDIR(st.st_mode) && st.st_uid == file_ops.geteuid() && (st.st_mode & 022) == 0;
}

// What to do about a door directory that cannot hold the numbers, for the
// sysop's line.
constexpr char kFix[] =
    "; or set XDG_RUNTIME_DIR to a directory of the door's user that no one else may write";

// The door directory: one that others cannot create files in. Its group may
// write it, as the board's users share it; we must be able to write it.
bool usable_door_directory(const char* dir) {
    struct stat st;
    char cause[512];
    if (file_ops.stat(dir, &st) != 0) {
        std::snprintf(cause, sizeof cause, "%s%s", std::strerror(errno), kFix);
        note_problem(dir, cause);
        return false;
    }
    if (st.st_mode & S_IWOTH) {
        std::snprintf(cause, sizeof cause,
                      "others may write this door directory, so no instance number is kept there; "
                      "take their write permission away (chmod o-w)%s",
                      kFix);
        note_problem(dir, cause);
        return false;
    }
    if (file_ops.access(dir, W_OK | X_OK) != 0) {
        std::snprintf(cause, sizeof cause,
                      "the door's user (uid %u) may not write this door directory (%s); give it "
                      "write permission there (the list's new file and its lock go there too)%s",
                      static_cast<unsigned>(file_ops.geteuid()), std::strerror(errno), kFix);
        note_problem(dir, cause);
        return false;
    }
    return true;
}

bool names_directory(char* dir, std::size_t size, bool* group_shared) {
    names.problem[0] = 0;
    *group_shared = false;
    const char* xdg = std::getenv("XDG_RUNTIME_DIR");
    if (xdg && xdg[0] == '/') {
        int n = std::snprintf(dir, size, "%s", xdg);
        if (n > 0 && static_cast<std::size_t>(n) < size && private_runtime_directory(dir))
            return true;
        // A runtime directory that has gone (the user's session ended while
        // the board runs on) or is not private: use the door directory.
    }
    if (!file_ops.getcwd(dir, size)) {
        note_problem("the working directory", std::strerror(errno));
        return false;
    }
    if (!usable_door_directory(dir)) return false;
    struct stat st;
    *group_shared = file_ops.stat(dir, &st) == 0 && (st.st_mode & S_IWGRP) != 0;
    return true;
}

// "\SEM\KISTRN0" becomes "kistron-SEM.KISTRN0.lock": the backslashes turn
// into dots, and anything but letters and digits into '_'.
bool lock_path(const char* dir, const char* name, char* path, std::size_t size) {
    char file[128];
    std::size_t n = 0;
    for (const char* p = name; *p && n + 1 < sizeof file; ++p) {
        char c = *p;
        if (c == '\\') {
            if (n == 0) continue;
            c = '.';
        } else if (!((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')))
            c = '_';
        file[n++] = c;
    }
    file[n] = 0;
    int len = std::snprintf(path, size, "%s/kistron-%s.lock", dir, file);
    return len > 0 && static_cast<std::size_t>(len) < size;
}

}  // namespace

bool instance_lock_path(const char* name, char* path, std::size_t size) {
    char dir[4096];
    bool group_shared = false;
    if (!names_directory(dir, sizeof dir, &group_shared)) return false;
    return lock_path(dir, name, path, size);
}

const char* instance_directory_problem() { return names.problem; }

bool take_instance_name(const char* name) {
    char dir[4096];
    char path[4300];
    bool group_shared = false;
    if (!names_directory(dir, sizeof dir, &group_shared)) return false;
    if (!lock_path(dir, name, path, sizeof path)) return false;
    // A lock needs no write access, so a file another door user of the
    // board's group made can be locked too.
    // Made private and handed to the folder's owner (see file_create.h), so a
    // copy run as root leaves no file the door's user cannot lock.
    FileMode mode;
    mode.mode = group_shared ? 0640 : 0600;
    constexpr int kOpen = O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK;
    int fd = file_ops.open(path, kOpen, 0);
    if (fd < 0 && errno == ENOENT) {
        fd = create_file(path, O_RDONLY | O_NONBLOCK, mode);
        if (fd < 0 && errno == EEXIST) fd = file_ops.open(path, kOpen, 0);
    }
    if (fd < 0) return false;
    struct stat st;
    if (file_ops.fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        file_ops.close(fd);
        return false;
    }
    if (file_ops.flock(fd, LOCK_EX | LOCK_NB) != 0) {
        file_ops.close(fd);
        return false;
    }
    // Whoever can open the file can hold its lock, and narrowing a file that
    // others could open would not take back a descriptor opened meanwhile:
    // such a file is replaced, under its lock, by a fresh one held before it
    // stands at the path.
    if ((st.st_mode & 007) != 0) {
        std::string fresh = std::string(path) + ".new";
        if (file_ops.unlink(fresh.c_str()) != 0 && errno != ENOENT) {
            file_ops.close(fd);
            return false;
        }
        int renewed = create_file(fresh, O_RDONLY | O_NONBLOCK, mode);
        bool held = renewed >= 0 && file_ops.flock(renewed, LOCK_EX | LOCK_NB) == 0 &&
                    file_ops.rename(fresh.c_str(), path) == 0;
        file_ops.close(fd);
        if (!held) {
            if (renewed >= 0) file_ops.close(renewed);
            file_ops.unlink(fresh.c_str());
            return false;
        }
        fd = renewed;
    }
    // Held, but perhaps on a file another copy replaced meanwhile: the name
    // is the file at the path.
    struct stat standing;
    if (file_ops.fstat(fd, &st) != 0 || file_ops.lstat(path, &standing) != 0 ||
        st.st_dev != standing.st_dev || st.st_ino != standing.st_ino) {
        file_ops.close(fd);
        return false;
    }
    // Kept open on purpose: the lock lives as long as this descriptor.
    return true;
}
