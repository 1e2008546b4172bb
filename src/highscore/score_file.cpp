// The highscore list on disk. One line per entry, "%s,%i,%li\r\n": name,
// comma, last solved level, comma, steps. LF alone is accepted when reading.
//
// Names the format cannot carry. A comma would end the name early and a CR or
// LF would end the line, so these bytes, and every other control byte, are
// written as '%' and two upper-case hex digits ("Smith, J" -> "Smith%2C J").
// A '%' itself is escaped (as "%25") only where it would otherwise read as
// such an escape, that is where it is followed by one; so every name without
// control bytes or commas, "100%" included, is written byte for byte as it
// is. Reading turns exactly these escapes back; any other '%' stays as it
// stands. Names are cut to 69 bytes before they are stored and before they
// are compared, so a long name keeps finding its own entry.
//
// Lines that do not fit the format:
// - fewer than two commas (the empty line included): skipped, no entry;
// - any length: read whole; a name longer than 69 bytes is cut to 69;
// - numbers: blanks and a sign accepted, conversion stops at the first
//   non-digit, no digits give 0; the level is kept in 16 bits and the steps
//   in 32, so every figure the list can hold, negative ones included, comes
//   back as the file has it; digits beyond that range wrap, as they would
//   in the field's own width;
// - text between the level and the second comma, and after the steps, is
//   ignored.

#include "highscore/score_file.h"

#include <fcntl.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "platform/clock.h"
#include "platform/file_create.h"
#include "platform/file_ops.h"

namespace score_file {

namespace {

constexpr char kHex[] = "0123456789ABCDEF";

bool must_escape(unsigned char c) { return c < 0x20 || c == 0x7f || c == ','; }

// The byte a "%XY" escape stands for, or -1 where these two characters do
// not form one of the escapes the writer produces.
int escaped_byte(char high, char low) {
    const char* h = std::strchr(kHex, high);
    const char* l = std::strchr(kHex, low);
    if (high == '\0' || low == '\0' || h == nullptr || l == nullptr) return -1;
    int value = static_cast<int>(h - kHex) * 16 + static_cast<int>(l - kHex);
    if (value == 0) return -1;
    if (must_escape(static_cast<unsigned char>(value)) || value == '%') return value;
    return -1;
}

bool is_blank(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

// The standard decimal conversion, modulo 2^32 (a number that does not fit
// wraps instead of overflowing).
uint32_t to_number(std::string_view text) {
    size_t i = 0;
    while (i < text.size() && is_blank(text[i])) ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
    uint32_t value = 0;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i)
        value = value * 10u + static_cast<uint32_t>(text[i] - '0');
    return negative ? 0u - value : value;
}

bool set_lock(int fd, short type, int command) {
    struct flock lock = {};
    lock.l_type = type;
    lock.l_whence = SEEK_SET;
    lock.l_start = 0;
    lock.l_len = 0;  // the whole file
    while (file_ops.lock(fd, command, &lock) != 0) {
        if (errno != EINTR) return false;
    }
    return true;
}

bool write_all(int fd, const std::string& content) {
    size_t done = 0;
    while (done < content.size()) {
        ssize_t n = file_ops.write(fd, content.data() + done, content.size() - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        if (n == 0) return false;
        done += static_cast<size_t>(n);
    }
    return true;
}

}  // namespace

void encode_name(const char* name, std::string* out) {
    size_t length = std::strlen(name);
    for (size_t i = 0; i < length; ++i) {
        unsigned char c = static_cast<unsigned char>(name[i]);
        // name[i + 1] may be the terminator, and then escaped_byte looks no further.
        bool escape = must_escape(c) || (c == '%' && name[i + 1] != '\0' &&
                                         escaped_byte(name[i + 1], name[i + 2]) >= 0);
        if (escape) {
            out->push_back('%');
            out->push_back(kHex[c >> 4]);
            out->push_back(kHex[c & 15]);
        } else {
            out->push_back(static_cast<char>(c));
        }
    }
}

void decode_name(std::string_view text, char* out) {
    size_t used = 0;
    for (size_t i = 0; i < text.size() && used < kNameChars; ++i) {
        char c = text[i];
        if (c == '\0') break;
        if (c == '%' && i + 2 < text.size()) {
            int value = escaped_byte(text[i + 1], text[i + 2]);
            if (value >= 0) {
                c = static_cast<char>(value);
                i += 2;
            }
        }
        out[used++] = c;
    }
    out[used] = '\0';
}

void cut_name(const char* name, char* out) {
    size_t length = strnlen(name, kNameChars);
    std::memcpy(out, name, length);
    out[length] = '\0';
}

std::string list_directory(const std::string& path) { return directory_of(path); }

const char* save_problem(const std::string& path, std::string* subject) {
    std::string directory = directory_of(path);
    if (file_ops.access(directory.c_str(), W_OK | X_OK) != 0) {
        *subject = directory;
        return std::strerror(errno);
    }
    std::string lock = path + ".lock";
    int fd = file_ops.open(lock.c_str(), O_RDWR | O_CLOEXEC, 0);
    if (fd >= 0) {
        file_ops.close(fd);
    } else if (errno != ENOENT) {
        *subject = lock;
        return std::strerror(errno);
    }
    return nullptr;
}

bool split_line(std::string_view line, HighscoreEntry* entry) {
    if (!line.empty() && line.back() == '\n') line.remove_suffix(1);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    entry->level = 0;
    entry->steps = 0;
    size_t first = line.find(',');
    decode_name(line.substr(0, first), entry->name);
    if (first == std::string_view::npos) return false;
    std::string_view rest = line.substr(first + 1);
    entry->level = static_cast<int16_t>(to_number(rest));
    size_t second = rest.find(',');
    if (second == std::string_view::npos) return false;
    entry->steps = static_cast<int32_t>(to_number(rest.substr(second + 1)));
    return true;
}

void append_line(std::string* out, const HighscoreEntry& entry) {
    char name[kNameChars + 1];
    cut_name(entry.name, name);
    encode_name(name, out);
    char figures[40];
    std::snprintf(figures, sizeof figures, ",%i,%li\r\n", static_cast<int>(entry.level),
                  static_cast<long>(entry.steps));
    out->append(figures);
}

std::string list_path() {
    std::string path = "kistron.scr";
    struct stat info;
    // A list unpacked from a DOS archive carries its name in upper case.
    if (file_ops.lstat(path.c_str(), &info) != 0 && errno == ENOENT &&
        file_ops.lstat(kUpperCaseName, &info) == 0)
        path = kUpperCaseName;
    if (file_ops.lstat(path.c_str(), &info) == 0 && S_ISLNK(info.st_mode)) {
        char* target = file_ops.realpath(path.c_str(), nullptr);
        if (target != nullptr) {
            path = target;
            std::free(target);
        }
    }
    return path;
}

ReadResult read_list(const std::string& path, HighscoreEntry* entries, int16_t* count) {
    // A directory or a device is no list, and opening a FIFO would wait.
    struct stat info;
    if (file_ops.stat(path.c_str(), &info) == 0 && !S_ISREG(info.st_mode)) {
        errno = S_ISDIR(info.st_mode) ? EISDIR : EINVAL;
        return ReadResult::failed;
    }
    int fd = file_ops.open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0);
    if (fd < 0) return errno == ENOENT ? ReadResult::missing : ReadResult::failed;
    // Line by line, a line of any length whole, until 200 entries are had.
    std::string pending;
    char buffer[8192];
    int16_t taken = 0;
    bool failed = false;
    for (bool end = false; !end && taken < kHighscoreSlots;) {
        ssize_t n = file_ops.read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            failed = true;
            break;
        }
        end = n == 0;
        pending.append(buffer, static_cast<size_t>(n));
        size_t start = 0;
        for (size_t newline; taken < kHighscoreSlots &&
                             (newline = pending.find('\n', start)) != std::string::npos;
             start = newline + 1) {
            HighscoreEntry entry = {};
            if (split_line(std::string_view(pending).substr(start, newline + 1 - start), &entry))
                entries[taken++] = entry;
        }
        pending.erase(0, start);
        if (end && !pending.empty() && taken < kHighscoreSlots) {
            HighscoreEntry entry = {};
            if (split_line(pending, &entry)) entries[taken++] = entry;
        }
    }
    int error = errno;
    file_ops.close(fd);
    if (failed) {
        errno = error;
        return ReadResult::failed;
    }
    *count = taken;
    return ReadResult::ok;
}

int open_lock_for_reading(const std::string& list) {
    // Never through a symbolic link: one planted beside the list could point
    // the lock anywhere.
    return file_ops.open((list + ".lock").c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW, 0);
}

namespace {

// An exclusive open-file-description lock, waited for at most `wait_ms`
// (false with EAGAIN when it was not had).
bool lock_exclusive_for(int fd, int wait_ms, LockWatch watch) {
    constexpr int kPollMs = 10;
    // After the watch has seen the caller go, the lock is waited for only a
    // moment longer: a node in the middle of its own save gets through, a
    // lock held for good does not keep a gone caller's door.
    constexpr int kAfterWatchMs = 500;
    int limit = wait_ms;
    for (int waited = 0;; waited += kPollMs) {
        if (set_lock(fd, F_WRLCK, F_OFD_SETLK)) return true;
        if (errno != EAGAIN && errno != EACCES) return false;
        if (watch && limit > waited + kAfterWatchMs && watch()) limit = waited + kAfterWatchMs;
        if (waited >= limit) {
            errno = EAGAIN;
            return false;
        }
        pause_ms(kPollMs);
    }
}

// Whoever can open the lock file can hold a lock on it and hold up every
// save, so it is open to exactly those who may change the list: read and
// write for each class that may write the list, nothing for the others,
// with the list's group (before there is a list, the door's user and
// group). Those who may only read the list need no lock to read it.
struct LockShape {
    FileMode mode;
    bool have_list = false;
    uid_t door_user = 0;
    uid_t folder_owner = 0;
};

LockShape lock_shape(const std::string& list) {
    LockShape shape;
    struct stat info;
    shape.have_list = file_ops.stat(list.c_str(), &info) == 0;
    mode_t writers = shape.have_list ? (info.st_mode & 0222) : 0220;
    shape.mode.mode = writers | (writers << 1);
    if (shape.have_list) shape.mode.group = info.st_gid;
    shape.door_user = file_ops.geteuid();
    struct stat folder;
    shape.folder_owner =
        file_ops.stat(directory_of(list).c_str(), &folder) == 0 ? folder.st_uid : shape.door_user;
    return shape;
}

// Whether the lock file is other than the door makes it, so that someone the
// list's mode does not let in could have opened it at some time: a mode
// other than the list's (a file in another group than the list's gets no
// group rights, see file_create.h), an owner who is neither the door's user
// nor the folder's owner (who could widen it at will), or rights changed by
// hand after it was made (its change time well after its modification time,
// which the door never touches again), even when they were narrowed again.
bool lock_file_unsound(const struct stat& lock, const LockShape& shape) {
    mode_t expected = shape.mode.mode;
    if (shape.have_list && lock.st_gid != shape.mode.group) expected &= ~static_cast<mode_t>(070);
    if ((lock.st_mode & 0777) != expected) return true;
    if (lock.st_uid != shape.door_user && lock.st_uid != shape.folder_owner) return true;
    constexpr time_t kSettleSeconds = 1;
    return lock.st_ctim.tv_sec > lock.st_mtim.tv_sec + kSettleSeconds;
}

// Opens the lock file, making it if there is none (ELOOP for a link).
int open_or_make_lock(const std::string& path, const LockShape& shape) {
    int fd = create_file(path, O_RDWR, shape.mode);
    if (fd < 0 && errno == EEXIST) fd = file_ops.open(path.c_str(), O_RDWR | O_CLOEXEC | O_NOFOLLOW, 0);
    return fd;
}

// A fresh lock file, renamed over the one at `path`.
bool renew_lock_file(const std::string& path, const LockShape& shape) {
    // One fixed name, so a renewal cut short leaves at most this behind for
    // the next one to take away; two nodes renewing at once are sorted out
    // by the check of the lock taken.
    std::string fresh = path + ".new";
    if (file_ops.unlink(fresh.c_str()) != 0 && errno != ENOENT) return false;
    int fd = create_file(fresh, O_RDWR, shape.mode);
    if (fd < 0) return false;
    file_ops.close(fd);
    if (file_ops.rename(fresh.c_str(), path.c_str()) != 0) {
        int error = errno;
        file_ops.unlink(fresh.c_str());
        errno = error;
        return false;
    }
    return true;
}

bool still_at(int fd, const std::string& path) {
    struct stat held, standing;
    return file_ops.fstat(fd, &held) == 0 && file_ops.lstat(path.c_str(), &standing) == 0 &&
           held.st_dev == standing.st_dev && held.st_ino == standing.st_ino;
}

int elapsed_ms(int64_t since) { return static_cast<int>(monotonic_ms() - since); }

}  // namespace

int take_save_lock(const std::string& list, int wait_ms, LockWatch watch) {
    // A save of another node holds the lock for milliseconds; one that does
    // not let go of an unsound file within this is no save.
    constexpr int kUnsoundWaitMs = 1000;
    std::string path = list + ".lock";
    int64_t start = monotonic_ms();
    // Each pass either takes the lock or sees the file replaced; the wait
    // bounds them all, except that a file this save has just made in place
    // of an unsound one is always tried once: on a busy machine the wait
    // for the old one can use up the time, and the fresh one is free.
    bool renewed = false;
    bool late_pass = true;
    for (bool first = true;
         first || elapsed_ms(start) < wait_ms || (renewed && std::exchange(late_pass, false));
         first = false) {
        renewed = false;
        LockShape shape = lock_shape(list);
        int fd = open_or_make_lock(path, shape);
        if (fd < 0) return -1;
        struct stat info;
        if (file_ops.fstat(fd, &info) != 0) {
            int error = errno;
            file_ops.close(fd);
            errno = error;
            return -1;
        }
        int left = std::max(0, wait_ms - elapsed_ms(start));
        if (lock_file_unsound(info, shape)) {
            // Under its lock where it can be had, so that no node is inside
            // a save on the old file while another begins one on the new.
            bool had = lock_exclusive_for(fd, std::min(left, kUnsoundWaitMs), watch);
            if (!had && errno != EAGAIN) {
                int error = errno;
                file_ops.close(fd);
                errno = error;
                return -1;
            }
            // Renewed by another node meanwhile: the file that stands now
            // is judged afresh. Only the holder of the standing file's lock
            // renews it, so no save is under way on the file it replaces.
            if (had && !still_at(fd, path)) {
                file_ops.close(fd);
                continue;
            }
            renewed = renew_lock_file(path, shape);
            int error = errno;
            file_ops.close(fd);
            if (!renewed) {
                errno = error;
                return -1;
            }
            continue;
        }
        if (!lock_exclusive_for(fd, left, watch)) {
            int error = errno;
            file_ops.close(fd);
            errno = error;
            return -1;
        }
        if (still_at(fd, path)) return fd;
        // Replaced while this waited: the lock held is on a file no other
        // node opens any more.
        file_ops.close(fd);
    }
    errno = EAGAIN;
    return -1;
}

bool lock_shared_for(int fd, int wait_ms) {
    constexpr int kPollMs = 10;
    for (int waited = 0;; waited += kPollMs) {
        if (set_lock(fd, F_RDLCK, F_OFD_SETLK)) return true;
        if ((errno != EAGAIN && errno != EACCES) || waited >= wait_ms) return false;
        pause_ms(kPollMs);
    }
}

bool replace_list(const std::string& path, const std::string& content, const struct stat* old) {
    // One fixed name: only the holder of the exclusive lock writes it, and a
    // save that was killed half-way leaves at most this one file behind.
    std::string fresh = path + ".new";
    if (file_ops.unlink(fresh.c_str()) != 0 && errno != ENOENT) return false;
    // The list's own mode and group from the start: a descriptor opened in a
    // wider moment would keep reading whatever it is narrowed to later.
    FileMode mode;
    if (old != nullptr) {
        mode.mode = old->st_mode & 0777;
        mode.group = old->st_gid;
    } else {
        mode.mode = umask_applied(0666);
    }
    int fd = create_file(fresh, O_WRONLY, mode);
    if (fd < 0) return false;
    bool written = write_all(fd, content) && file_ops.fsync(fd) == 0;
    if (file_ops.close(fd) != 0) written = false;
    if (!written || file_ops.rename(fresh.c_str(), path.c_str()) != 0) {
        int error = errno;  // the cause, not the clean-up's
        file_ops.unlink(fresh.c_str());
        errno = error;
        return false;
    }
    // The rename itself reaches the disk with the directory.
    int directory = file_ops.open(directory_of(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC, 0);
    if (directory >= 0) {
        file_ops.fsync(directory);
        file_ops.close(directory);
    }
    return true;
}

}  // namespace score_file
