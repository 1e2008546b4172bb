// What a board keeps of its league, in the folder "league" of the door
// directory:
//
//   state            this board's last sequence number and the season
//   lock             held by every run of the tool, so runs from cron and by
//                    hand take turns
//   boards/TAG.klp   each board's newest packet of the season, as received
//   season.klp       the hub's newest start of a season
//   league.lst       the league's list, made from the packets above
//   mail/TAG/        packets waiting for the mailer to carry them to TAG
//   season-N/        the packets of season N, kept when the next one starts
//
// Every file is replaced through a new file beside it and a rename, so a
// run killed at any moment leaves each one whole, old or new.
#pragma once

#include <cstdint>
#include <sys/types.h>

#include <string>

namespace league {

inline constexpr char kStoreDir[] = "league";
inline constexpr char kSecretKeyFile[] = "kistron.league.key";

struct StoreState {
    int64_t seq = 0;     // the last sequence number this board used
    int64_t season = 1;  // the season this board plays
};

// Makes the folders and takes the lock, waiting at most `wait_ms`; false
// with the reason in `why`. The lock is released when the process ends.
bool open_store(int wait_ms, std::string* why);

bool read_state(StoreState* state, std::string* why);
bool write_state(const StoreState& state, std::string* why);

std::string board_packet_path(const std::string& tag);
std::string season_packet_path();
std::string mail_dir(const std::string& tag);
std::string league_list_path();
std::string season_archive_dir(int64_t season);

enum class ReadStatus { ok, missing, too_large, failed };
// A regular file of at most `limit` bytes, read whole.
ReadStatus read_file(const std::string& path, std::size_t limit, std::string* content, int* error);

// Writes `content` to `path` through "path.new", flushed, and a rename; the
// new file has `mode` from its creation (and, on a root run, the folder's
// owner). On failure the old file stands and errno says why.
// `durable` false leaves the flush to the disk to a later sync_folder: the
// rename alone is what keeps a killed run from leaving half a file.
bool replace_file(const std::string& path, const std::string& content, mode_t mode, bool durable = true);
// Flushes everything written to the file system that holds `path`.
void sync_folder(const std::string& path);

bool make_directory(const std::string& path);

}  // namespace league
