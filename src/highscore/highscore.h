// The highscore list shared by all callers, kept in "kistron.scr".
#pragma once

#include <cstdint>
#include <string>

inline constexpr int kHighscoreSlots = 200;

struct HighscoreEntry {
    char name[70];  // at most 69 characters
    int16_t level;  // last level solved, 0 for none
    int32_t steps;  // steps over all levels solved so far
};

struct HighscoreTable {
    HighscoreEntry entries[kHighscoreSlots];
    int16_t count;          // slots in use
    int16_t player_index;   // the current player's slot; -1 while a load has not found it
    char leader_name[100];  // from slot 0 at the last ranking
    int32_t leader_steps;
    int16_t leader_level;  // slot 0's level + 1
};

// The one table of the run, used by the main thread only.
extern HighscoreTable highscores;

// Reads the list, ranks it and finds the player by name (cut to 69
// characters), or adds the player; sets GameState level, entry_level and
// steps. 0 when the file cannot be read, and then nothing has changed.
[[nodiscard]] int16_t load_highscores();
// Tells the sysop on standard error, at once, when the list could not be
// saved where it is (a directory the door may not write, a lock file it
// may not open), rather than first at the first solved level.
void check_highscores_savable();
// A table of the player alone, nothing solved. Always 1.
int16_t new_highscore_table();
// Puts this run's entry of the player into the list as the file holds it
// now (other nodes may have saved meanwhile), ranks and writes it whole; the
// table then holds that merged list with player_index on the player's entry.
// May be called after every solved level. 0 when the list could not be
// written; the file on disk is then the one before.
[[nodiscard]] int16_t save_highscores();
// The finished player's entry: " !! " before the name, cut to what the
// entry holds. It stays the player's entry for rank_table and the save.
void mark_player_finished();
// Reads the list again as it stands now (waiting briefly for a save in
// progress, as a load does), puts this run's own entry into it as a save
// would, and makes that the run's table, ranked, with player_index on the
// own entry; the leader's figures are the list's first entry as read (a
// player not saved yet is not among them, as after a load). The file is not
// written. So a list or a leader drawn after it shows what other nodes have
// saved meanwhile. A list that cannot be read leaves the table as it was.
void refresh_highscores();
// Sorts by rank, takes the leader's figures from slot 0 and finds the
// player's slot by name, or follows the entry at player_index when its name
// was changed.
void rank_table();
// -1 when first ranks before second, 1 after, 0 equal: higher level first,
// then fewer steps.
int16_t compare_entries(const HighscoreEntry* first, const HighscoreEntry* second);
// Splits one line of the file; `name` holds 70 bytes.
void parse_score_line(const char* line, char* name, int16_t* level, int32_t* steps);

// The list as a whole, read or changed from outside a game (the sysop's
// tool); the table of a run stays as it is.
struct HighscoreList {
    HighscoreEntry entries[kHighscoreSlots];
    int16_t count;
};

enum class ListStatus : int16_t {
    ok,
    missing,      // there is no list (reading only; a change starts from an empty one)
    unreadable,   // the list cannot be read; nothing was written
    locked,       // the lock file cannot be opened or locked; nothing was written
    not_written,  // the new list cannot be written; the old one stands
};

struct ListResult {
    ListStatus status;
    int error;  // errno of the failure, 0 for ok and missing
};

// The list file that loads and saves use, a symbolic link followed.
std::string highscore_list_path();

// Reads the list as it stands, ranked, waiting briefly for a save in
// progress as a load does.
[[nodiscard]] ListResult read_highscore_list(HighscoreList* list);

// A change to the whole list; returns true when the list is to be written.
using ListChange = bool (*)(HighscoreList* list, void* context);

// Under the exclusive lock that every save takes: reads the list as the file
// holds it now, ranked, lets `change` edit it, and when `change` returns true
// replaces the file atomically with the edited list, unranked as `change`
// left it. A list that cannot be read is never written, and then `change` is
// not called. `change` runs with the lock held and must not wait.
[[nodiscard]] ListResult change_highscore_list(ListChange change, void* context);

// A change waits a few seconds at most for the lock that other nodes' saves
// hold (then it fails as status locked, a save returns 0). `watch` is asked
// during that wait; once it says yes (the caller has gone), the wait ends
// half a second later.
using LockWaitWatch = bool (*)();
void set_lock_wait_watch(LockWaitWatch watch);

// Test access: forgets which entry of the list is this run's own, as in a
// fresh process.
void reset_highscore_store();
