#include "level_dir.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <filesystem>

#include "platform/file_create.h"
#include "platform/file_ops.h"
#include "platform/leftovers.h"
#include "puzzle/level.h"

namespace fs = std::filesystem;

namespace {

std::string cause() { return std::strerror(errno); }

// An import cut short by Ctrl+C, a hang-up or a kill takes its staging
// folder away again. The handler may only unlink and remove, so it works on
// descriptors opened beforehand and the names the set can hold.
struct Staging {
    volatile sig_atomic_t armed = 0;
    int parent_fd = -1, root_fd = -1, screens_fd = -1;
    char root_name[256] = {};
};
Staging staging;

constexpr int kEndingSignals[] = {SIGINT, SIGTERM, SIGHUP};

void remove_staging(int sig) {
    if (staging.armed) {
        char name[16] = "screen.";
        for (int n = 1; n <= 99; ++n) {
            int at = 7;
            if (n >= 10) name[at++] = static_cast<char>('0' + n / 10);
            name[at++] = static_cast<char>('0' + n % 10);
            name[at] = 0;
            file_ops.unlinkat(staging.screens_fd, name, 0);
        }
        file_ops.unlinkat(staging.screens_fd, "credits.txt", 0);
        file_ops.unlinkat(staging.screens_fd, "solutions.txt", 0);
        file_ops.unlinkat(staging.root_fd, "screens", AT_REMOVEDIR);
        file_ops.unlinkat(staging.parent_fd, staging.root_name, AT_REMOVEDIR);
    }
    ::signal(sig, SIG_DFL);
    ::raise(sig);
}

void disarm() {
    staging.armed = 1;
    for (int* fd : {&staging.parent_fd, &staging.root_fd, &staging.screens_fd}) {
        if (*fd >= 0) file_ops.close(*fd);
        *fd = -1;
    }
}

void arm(const std::string& parent, const std::string& root, const std::string& screens) {
    std::string name = fs::path(root).filename().string();
    staging.parent_fd = file_ops.open(parent.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC, 0);
    staging.root_fd = file_ops.open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC, 0);
    staging.screens_fd = file_ops.open(screens.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC, 0);
    if (staging.parent_fd < 0 || staging.root_fd < 0 || staging.screens_fd < 0 ||
        name.size() >= sizeof staging.root_name) {
        disarm();
        return;
    }
    std::memcpy(staging.root_name, name.c_str(), name.size() + 1);
    // In use while this run lives: the next run's clean-up leaves it alone.
    (void)mark_in_use(staging.root_fd);
    struct sigaction action {};
    action.sa_handler = remove_staging;
    sigemptyset(&action.sa_mask);
    for (int sig : kEndingSignals) ::sigaction(sig, &action, nullptr);
    staging.armed = 1;
}

// A level set is for every door user to read: 0644, whatever the umask, and
// the folder's owner's on a root run (see platform/file_create.h).
constexpr mode_t kSetFileMode = 0644;
constexpr mode_t kSetFolderMode = 0755;
// A staging folder is left behind only by a run that was killed; the next
// run takes away those this old that no run holds.
constexpr int kLeftoverSeconds = 600;

bool write_file(const std::string& path, const std::string& text, std::string& error) {
    FileMode mode;
    mode.mode = kSetFileMode;
    int fd = create_file(path, O_WRONLY, mode);
    if (fd < 0) {
        error = path + ": " + cause();
        return false;
    }
    size_t done = 0;
    while (done < text.size()) {
        ssize_t n = file_ops.write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            error = path + ": " + cause();
            file_ops.close(fd);
            return false;
        }
        done += static_cast<size_t>(n);
    }
    if (file_ops.fsync(fd) != 0 || file_ops.close(fd) != 0) {
        error = path + ": " + cause();
        return false;
    }
    return true;
}

bool same_board(const Board& a, const Board& b) {
    return std::memcmp(a.play, b.play, sizeof a.play) == 0 &&
           std::memcmp(a.floor, b.floor, sizeof a.floor) == 0 && a.worker_x == b.worker_x &&
           a.worker_y == b.worker_y;
}

// Reads the written file from disk again and through the game's own level
// reader, so what was proven is what a door will play.
bool read_back(const std::string& path, Board& loaded, std::string& error) {
    std::string text;
    if (!read_file(path, kLevelTextMax, &text)) {
        error = path + ": cannot be read back: " + cause();
        return false;
    }
    // As the game's loader reads it: what lies beyond its buffer is not seen.
    if (text.size() > kLevelTextMax) text.resize(kLevelTextMax);
    loaded = Board{};
    loaded.worker_x = loaded.worker_y = -1;
    read_level_text(reinterpret_cast<const uint8_t*>(text.data()), text.size(), loaded);
    return true;
}

bool make_staging(LevelDir& dir, const std::string& destination, bool beside) {
    dir.destination = destination;
    fs::path dest(destination);
    std::string name = dest.filename().string();
    std::string parent = dest.parent_path().string();
    if (parent.empty()) parent.assign(1, '.');  // not = ".": GCC 12 warns wrongly in Release
    if (!beside) {
        const char* tmp = std::getenv("TMPDIR");
        parent = tmp && *tmp ? tmp : "/tmp";
    }
    std::string prefix = std::string(".") + name + ".import-";
    (void)remove_leftovers(parent, prefix, kLeftoverSeconds);
    std::string pattern = parent + "/" + prefix + "XXXXXX";
    if (!make_temp_directory(pattern, FileMode{})) {
        dir.error = parent + ": cannot make a staging folder: " + cause();
        return false;
    }
    dir.root = pattern;
    dir.screens = dir.root + "/screens";
    FileMode folder;
    folder.mode = kSetFolderMode;
    if (!make_directory(dir.screens, folder)) {
        dir.error = dir.screens + ": " + cause();
        discard_level_dir(dir);
        return false;
    }
    arm(parent, dir.root, dir.screens);
    return true;
}

}  // namespace

bool open_level_dir(LevelDir& dir, const std::string& destination, bool beside) {
    // A signal during the making waits until the handler can take it all away.
    sigset_t ending, before;
    sigemptyset(&ending);
    for (int sig : kEndingSignals) sigaddset(&ending, sig);
    ::sigprocmask(SIG_BLOCK, &ending, &before);
    bool made = make_staging(dir, destination, beside);
    ::sigprocmask(SIG_SETMASK, &before, nullptr);
    return made;
}

bool put_level(LevelDir& dir, int number, const std::string& text, const Board& expected) {
    std::string path = dir.screens + "/screen." + std::to_string(number);
    if (!write_file(path, text, dir.error)) return false;
    Board loaded;
    bool ok = read_back(path, loaded, dir.error);
    if (ok && !same_board(loaded, expected)) {
        dir.error = "the game's loader reads the written file as a different level";
        ok = false;
    }
    if (!ok) file_ops.unlink(path.c_str());
    return ok;
}

bool put_file(LevelDir& dir, const std::string& name, const std::string& text) {
    return write_file(dir.screens + "/" + name, text, dir.error);
}

bool commit_level_dir(LevelDir& dir, bool replace) {
    const char* from = dir.screens.c_str();
    const char* to = dir.destination.c_str();
    // From here on the staging folder's "screens" may be the new set in place.
    disarm();
    if (file_ops.rename_with(from, to, RENAME_NOREPLACE) == 0) {
        discard_level_dir(dir);
        return true;
    }
    if (errno != EEXIST || !replace) {
        dir.error = errno == EEXIST ? dir.destination + " exists; --force replaces it"
                                    : dir.destination + ": " + cause();
        return false;
    }
    struct stat st;
    if (file_ops.stat(to, &st) != 0 || !S_ISDIR(st.st_mode)) {
        dir.error = dir.destination + " exists and is not a directory; it is left alone";
        return false;
    }
    // One step: a door started meanwhile finds either the old set or the new.
    if (file_ops.rename_with(from, to, RENAME_EXCHANGE) != 0) {
        dir.error = dir.destination + ": " + cause();
        return false;
    }
    discard_level_dir(dir);
    return true;
}

void discard_level_dir(LevelDir& dir) {
    disarm();
    if (dir.root.empty()) return;
    (void)remove_tree(dir.root);
    dir.root.clear();
}
