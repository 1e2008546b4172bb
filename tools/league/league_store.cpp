#include "league_store.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <chrono>
#include <cstring>
#include <thread>

#include "platform/file_create.h"
#include "platform/file_ops.h"

namespace league {

namespace {

bool parse_state_number(const std::string& text, const char* key, int64_t* value) {
    std::string prefix = std::string(key) + " ";
    std::size_t at = text.find(prefix);
    if (at == std::string::npos || (at > 0 && text[at - 1] != '\n')) return false;
    char* end = nullptr;
    errno = 0;
    long long number = std::strtoll(text.c_str() + at + prefix.size(), &end, 10);
    if (errno != 0 || end == text.c_str() + at + prefix.size() || *end != '\n' || number < 0)
        return false;
    *value = number;
    return true;
}

}  // namespace

bool make_directory(const std::string& path) {
    // The mailer, perhaps a user of the door's group, deletes what it sent.
    FileMode mode;
    mode.mode = umask_applied(0775);
    return ::make_directory(path, mode) || errno == EEXIST;
}

bool open_store(int wait_ms, std::string* why) {
    for (const std::string& dir :
         {std::string(kStoreDir), std::string(kStoreDir) + "/boards", std::string(kStoreDir) + "/mail"}) {
        if (!make_directory(dir)) {
            *why = dir + ": cannot make the folder: " + std::strerror(errno);
            return false;
        }
    }
    std::string path = std::string(kStoreDir) + "/lock";
    int fd = file_ops.open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0660);
    if (fd < 0) {
        *why = path + ": cannot open the lock: " + std::strerror(errno);
        return false;
    }
    auto give_up = std::chrono::steady_clock::now() + std::chrono::milliseconds(wait_ms);
    while (file_ops.flock(fd, LOCK_EX | LOCK_NB) != 0) {
        if (errno != EWOULDBLOCK && errno != EINTR) {
            *why = path + ": cannot lock: " + std::strerror(errno);
            return false;
        }
        if (std::chrono::steady_clock::now() >= give_up) {
            *why = path + ": another run of kistron-league holds the lock";
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return true;  // fd stays open, and the lock held, until the process ends
}

bool read_state(StoreState* state, std::string* why) {
    std::string path = std::string(kStoreDir) + "/state", text;
    int error = 0;
    *state = StoreState{};
    ReadStatus status = read_file(path, 4096, &text, &error);
    if (status == ReadStatus::missing) return true;
    if (status != ReadStatus::ok) {
        *why = path + ": cannot read: " + std::strerror(error != 0 ? error : EFBIG);
        return false;
    }
    if (!parse_state_number(text, "seq", &state->seq) ||
        !parse_state_number(text, "season", &state->season) || state->season < 1) {
        *why = path + ": not a league state (seq and season lines)";
        return false;
    }
    return true;
}

bool write_state(const StoreState& state, std::string* why) {
    std::string path = std::string(kStoreDir) + "/state";
    std::string text = "seq " + std::to_string(state.seq) + "\nseason " + std::to_string(state.season) + "\n";
    if (replace_file(path, text, 0644)) return true;
    *why = path + ": cannot write: " + std::strerror(errno);
    return false;
}

std::string board_packet_path(const std::string& tag) { return std::string(kStoreDir) + "/boards/" + tag + ".klp"; }
std::string season_packet_path() { return std::string(kStoreDir) + "/season.klp"; }
std::string mail_dir(const std::string& tag) { return std::string(kStoreDir) + "/mail/" + tag; }
std::string league_list_path() { return std::string(kStoreDir) + "/league.lst"; }
std::string season_archive_dir(int64_t season) {
    return std::string(kStoreDir) + "/season-" + std::to_string(season);
}

ReadStatus read_file(const std::string& path, std::size_t limit, std::string* content, int* error) {
    content->clear();
    *error = 0;
    int fd = file_ops.open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK, 0);
    if (fd < 0) {
        *error = errno;
        return errno == ENOENT ? ReadStatus::missing : ReadStatus::failed;
    }
    struct stat status;
    if (file_ops.fstat(fd, &status) != 0) {
        *error = errno;
        close(fd);
        return ReadStatus::failed;
    }
    if (!S_ISREG(status.st_mode)) {
        *error = S_ISDIR(status.st_mode) ? EISDIR : EINVAL;
        close(fd);
        return ReadStatus::failed;
    }
    if (static_cast<std::size_t>(status.st_size) > limit) {
        close(fd);
        return ReadStatus::too_large;
    }
    char buffer[16384];
    while (true) {
        ssize_t n = file_ops.read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            *error = errno;
            close(fd);
            return ReadStatus::failed;
        }
        if (n == 0) break;
        content->append(buffer, static_cast<std::size_t>(n));
        // A file that grew while it was read is judged by what it became.
        if (content->size() > limit) {
            close(fd);
            return ReadStatus::too_large;
        }
    }
    close(fd);
    return ReadStatus::ok;
}

void sync_folder(const std::string& path) {
    int fd = file_ops.open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC, 0);
    if (fd < 0) return;
    file_ops.syncfs(fd);
    file_ops.close(fd);
}

bool replace_file(const std::string& path, const std::string& content, mode_t mode, bool durable) {
    std::string fresh = path + ".new";
    if (file_ops.unlink(fresh.c_str()) != 0 && errno != ENOENT) return false;
    FileMode final_mode;
    final_mode.mode = mode;
    int fd = create_file(fresh, O_WRONLY, final_mode);
    if (fd < 0 || !fill_and_rename(fd, fresh, path, content, durable)) return false;
    if (!durable) return true;
    int directory = file_ops.open(directory_of(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC, 0);
    if (directory >= 0) {
        file_ops.fsync(directory);
        file_ops.close(directory);
    }
    return true;
}

}  // namespace league
