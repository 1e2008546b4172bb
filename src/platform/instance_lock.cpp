#include "platform/instance_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// A directory only this user can change: ours, a real directory (lstat, so
// a planted symlink does not count), no write for group or others.
bool private_directory(const char* dir) {
    struct stat st;
    if (lstat(dir, &st) != 0) return false;
    return S_ISDIR(st.st_mode) && st.st_uid == getuid() && (st.st_mode & 022) == 0;
}

bool runtime_directory(char* dir, std::size_t size) {
    const char* xdg = std::getenv("XDG_RUNTIME_DIR");
    if (xdg && xdg[0] == '/') {
        int n = std::snprintf(dir, size, "%s", xdg);
        if (n > 0 && static_cast<std::size_t>(n) < size && private_directory(dir)) return true;
        // A runtime directory that has gone (the user's session ended while
        // the board runs on) or is not private: fall back as when unset.
    }
    int n = std::snprintf(dir, size, "/tmp/kistron-%u", static_cast<unsigned>(getuid()));
    if (n <= 0 || static_cast<std::size_t>(n) >= size) return false;
    if (mkdir(dir, 0700) != 0 && errno != EEXIST) return false;
    return private_directory(dir);
}

}  // namespace

bool instance_lock_path(const char* name, char* path, std::size_t size) {
    char dir[4096];
    if (!runtime_directory(dir, sizeof dir)) return false;
    // "\SEM\KISTRN0" becomes "kistron-SEM.KISTRN0.lock": the backslashes
    // turn into dots, and anything but letters and digits into '_'.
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

bool take_instance_name(const char* name) {
    char path[4300];
    if (!instance_lock_path(name, path, sizeof path)) return false;
    int fd = open(path, O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) return false;
    if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
        close(fd);
        return false;
    }
    // Kept open on purpose: the lock lives as long as this descriptor.
    return true;
}
