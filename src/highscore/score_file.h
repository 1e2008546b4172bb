// Private to the highscore store: the line format of "kistron.scr", the escape
// for names the format cannot carry, the lock file and the atomic replacement
// of the list. Nothing outside src/highscore includes this.
#pragma once

#include <sys/stat.h>

#include <cstdint>
#include <string>
#include <string_view>

#include "highscore/highscore.h"

namespace score_file {

inline constexpr int kNameChars = 69;  // what HighscoreEntry::name holds

// Copies at most 69 bytes of `name` into `out` (70 bytes) and terminates it.
// Storing and matching both go through this, so a long name always finds its
// own entry again.
void cut_name(const char* name, char* out);

// A name in the file's form: a comma, a control byte and a "%" that would
// read as an escape become "%XX"; decode_name turns it back, at most 69
// bytes into `out` (70 bytes).
void encode_name(const char* name, std::string* out);
void decode_name(std::string_view text, char* out);

// Splits one line (its line end may still be attached) into `entry`. Returns
// false for a line that carries no entry: fewer than two commas, which
// includes the empty line. `entry` is filled as far as the line goes anyway.
bool split_line(std::string_view line, HighscoreEntry* entry);

// Appends "%s,%i,%li\r\n" for `entry`, the name in its escaped file form.
void append_line(std::string* out, const HighscoreEntry& entry);

// The name a list unpacked from a DOS archive has.
inline constexpr char kUpperCaseName[] = "KISTRON.SCR";

// The list file: "kistron.scr", or "KISTRON.SCR" when only that is there,
// with a symbolic link followed so that a list shared through a link stays
// shared; the lock file and the new file go beside it.
std::string list_path();

// The directory that holds `path`.
std::string list_directory(const std::string& path);

// Why a save of the list at `path` could not succeed as things stand (the
// system's reason), with the path it concerns in `subject`: the directory
// that must take the new file, or the lock file. nullptr when nothing is in
// the way.
const char* save_problem(const std::string& path, std::string* subject);

enum class ReadResult { ok, missing, failed };

// Reads at most kHighscoreSlots entries, in file order, skipping lines that
// carry none. `missing` only when the file does not exist; a file that is
// not a regular one is `failed` (errno EISDIR for a directory, else EINVAL)
// and is not opened.
[[nodiscard]] ReadResult read_list(const std::string& path, HighscoreEntry* entries, int16_t* count);

// Opens the lock file beside the list for reading, never through a
// symbolic link. -1 when there is none or it cannot be opened.
[[nodiscard]] int open_lock_for_reading(const std::string& list);

// Takes the exclusive lock on the lock file beside the list, waiting at most
// `wait_ms`, and returns its descriptor (-1 with errno on failure: ELOOP for
// a symbolic link in its place, EAGAIN when it was not had in time).
// `watch` (may be null) is asked during the wait; once it says yes the wait
// ends half a second later.
//
// The lock file is open to exactly those who may change the list (read and
// write for each class that may write the list, nothing for the others, the
// list's group). One that is wider, in another group with rights for it, or
// owned by anyone but the door's user or the folder's owner is not narrowed
// (a descriptor opened before would keep its hold) but replaced by a fresh
// one: its lock is waited for a moment first, so that a save in progress
// ends before, then the fresh file is renamed over it. The lock taken is
// checked to be on the file that stands at the path; if another node
// replaced it meanwhile, the lock is taken again on the new one.
using LockWatch = bool (*)();
[[nodiscard]] int take_save_lock(const std::string& list, int wait_ms, LockWatch watch);
// A shared lock, waited for at most `wait_ms`; false if it was not had.
[[nodiscard]] bool lock_shared_for(int fd, int wait_ms);

// Writes `content` into a new file beside `path`, flushes it to the disk and
// renames it over `path`. `old` (may be null) gives the permissions to keep.
// On failure the old file stands untouched and the new one is removed.
[[nodiscard]] bool replace_list(const std::string& path, const std::string& content, const struct stat* old);

}  // namespace score_file
