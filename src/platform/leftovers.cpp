#include "platform/leftovers.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <ctime>
#include <filesystem>
#include <system_error>
#include <vector>

#include "platform/file_ops.h"

namespace {

bool temp_name(const std::string& name, const std::string& prefix) {
    if (name.size() != prefix.size() + 6 || name.compare(0, prefix.size(), prefix) != 0)
        return false;
    for (std::size_t i = prefix.size(); i < name.size(); ++i) {
        char c = name[i];
        if (!((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')))
            return false;
    }
    return true;
}

// Whether no running tool holds it: its flock can be had.
bool abandoned(const std::string& path, bool folder) {
    int flags = O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK | (folder ? O_DIRECTORY : 0);
    int fd = file_ops.open(path.c_str(), flags, 0);
    if (fd < 0) return false;
    bool free = file_ops.flock(fd, LOCK_EX | LOCK_NB) == 0;
    file_ops.close(fd);
    return free;
}

}  // namespace

bool mark_in_use(int fd) { return file_ops.flock(fd, LOCK_EX | LOCK_NB) == 0; }

int remove_leftovers(const std::string& directory, const std::string& prefix, int min_age_seconds) {
    std::vector<std::string> names;
    if (!list_names(directory, &names)) return 0;
    int removed = 0;
    uid_t me = file_ops.geteuid();
    time_t now = std::time(nullptr);
    for (const std::string& name : names) {
        if (!temp_name(name, prefix)) continue;
        std::string path = directory + "/" + name;
        struct stat info;
        if (file_ops.lstat(path.c_str(), &info) != 0) continue;
        bool folder = S_ISDIR(info.st_mode);
        if (!folder && !S_ISREG(info.st_mode)) continue;
        if (me != 0 && info.st_uid != me) continue;
        if (now - info.st_mtime <= min_age_seconds || !abandoned(path, folder)) continue;
        if (folder ? remove_tree(path) : file_ops.unlink(path.c_str()) == 0) ++removed;
    }
    return removed;
}

bool remove_tree(const std::string& path) {
    std::error_code error;
    std::filesystem::remove_all(path, error);
    return !error;
}
