// The highscore table of the run and its file. Several copies of the door may
// run at once on a multi-node board, so a save does not write this run's
// table over the file: under an exclusive lock on "kistron.scr.lock" it reads
// the list as the file holds it now, puts this run's own entry into it (in
// place of the entry it was loaded or created under), ranks, and replaces the
// file by rename. The lock is held only for that read-merge-write, never
// across a key wait. Readers wait briefly for a save in progress and never
// see a half-written list anyway.

#include "highscore/highscore.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <numeric>
#include <string>

#include "highscore/score_file.h"
#include "platform/file_ops.h"
#include "platform/sysop_report.h"
#include "run/run_end.h"
#include "run/run_state.h"

HighscoreTable highscores;

namespace {

// How long a load waits for a save of another node to finish before it reads
// the list as it stands (which the rename keeps whole).
constexpr int kReadWaitMs = 2000;
// How long a change waits for the lock. A save takes milliseconds; a lock
// held longer is a stuck or hostile process (any user who can open the lock
// file can hold it), and the save then fails as a full disk does.
constexpr int kLockWaitMs = 3000;

// Which entry of the list is this run's own. Set when the entry is loaded or
// created, and after each save to the name it was saved under (it changes
// when the finished player's entry is renamed).
struct StoreState {
    bool own_known = false;
    char own_name[score_file::kNameChars + 1] = {};
    LockWaitWatch watch = nullptr;
} store;

// Sorts entries[0..count) by rank, equal entries in their previous order.
// `tracked` (a slot or -1) follows its entry to the slot it lands in.
void rank_entries(HighscoreEntry* entries, int count, int* tracked) {
    int16_t order[kHighscoreSlots];
    std::iota(order, order + count, int16_t{0});
    std::stable_sort(order, order + count, [entries](int16_t a, int16_t b) {
        return compare_entries(&entries[a], &entries[b]) < 0;
    });
    HighscoreEntry sorted[kHighscoreSlots];
    int moved_to = -1;
    for (int i = 0; i < count; ++i) {
        sorted[i] = entries[order[i]];
        if (order[i] == *tracked) moved_to = i;
    }
    std::copy(sorted, sorted + count, entries);
    *tracked = moved_to;
}

void take_leader(const HighscoreEntry& first) {
    std::memset(highscores.leader_name, 0, sizeof highscores.leader_name);
    score_file::cut_name(first.name, highscores.leader_name);
    highscores.leader_steps = first.steps;
    highscores.leader_level = static_cast<int16_t>(first.level + 1);
}

int find_name(const HighscoreEntry* entries, int count, const char* name) {
    for (int i = 0; i < count; ++i) {
        if (std::strncmp(entries[i].name, name, sizeof entries[i].name) == 0) return i;
    }
    return -1;
}

void remember_own(const char* name) {
    store.own_known = true;
    score_file::cut_name(name, store.own_name);
}

// A new entry for the player, by the capacity rule of the list: behind the
// others while fewer than 199 are held, otherwise in slot 198 (the last
// ranked entry there is lost, and a 200th lies beyond `count`).
int add_entry(HighscoreEntry* entries, int16_t* count, const HighscoreEntry& entry) {
    *count = static_cast<int16_t>(std::min(*count + 1, kHighscoreSlots - 1));
    entries[*count - 1] = entry;
    return *count - 1;
}

// A path as the sysop finds it: relative ones under the working directory.
std::string shown(const std::string& path) {
    if (!path.empty() && path[0] == '/') return path;
    if (path == ".") return working_directory();
    return working_directory() + "/" + path;
}

// What stands at `path` instead of a list, or the system's reason.
std::string unreadable_cause(const std::string& path, int error) {
    struct stat info;
    if (file_ops.stat(path.c_str(), &info) == 0 && !S_ISREG(info.st_mode))
        return S_ISDIR(info.st_mode) ? "it is a directory, not a regular file"
                                     : "it is not a regular file";
    return std::string("it cannot be read: ") + std::strerror(error);
}

// The list could not be loaded: the game goes on with a list of the player
// alone, and the sysop learns which file and why.
void report_unloaded(const ListResult& read) {
    std::string path = shown(score_file::list_path());
    if (read.status == ListStatus::missing) {
        report_to_sysop("highscore list %s is missing (%s is taken too); a new one is written "
                        "at the first solved level",
                        path.c_str(), score_file::kUpperCaseName);
    } else {
        report_to_sysop("highscore list %s: %s; it is not replaced, so no level solved can be saved",
                        path.c_str(), unreadable_cause(score_file::list_path(), read.error).c_str());
    }
}

void report_unsaved(const ListResult& saved) {
    std::string list = score_file::list_path();
    std::string path = shown(list);
    switch (saved.status) {
    case ListStatus::locked:
        if (saved.error == ELOOP)
            report_to_sysop("highscore list %s not saved: its lock file %s.lock is a symbolic link, "
                            "which is never followed; remove it", path.c_str(), path.c_str());
        else if (saved.error == EAGAIN)
            report_to_sysop("highscore list %s not saved: its lock file %s.lock is held by another "
                            "process for more than %d s", path.c_str(), path.c_str(),
                            kLockWaitMs / 1000);
        else
            report_to_sysop("highscore list %s not saved: its lock file %s.lock: %s", path.c_str(),
                            path.c_str(), std::strerror(saved.error));
        break;
    case ListStatus::unreadable:
        report_to_sysop("highscore list %s not saved: %s; it is left as it is", path.c_str(),
                        unreadable_cause(list, saved.error).c_str());
        break;
    default:
        report_to_sysop("highscore list %s not saved: the new list %s.new: %s; the old one stands",
                        path.c_str(), path.c_str(), std::strerror(saved.error));
        break;
    }
}

}  // namespace

int16_t compare_entries(const HighscoreEntry* first, const HighscoreEntry* second) {
    if (first->level != second->level) return first->level > second->level ? -1 : 1;
    if (first->steps != second->steps) return first->steps < second->steps ? -1 : 1;
    return 0;
}

void parse_score_line(const char* line, char* name, int16_t* level, int32_t* steps) {
    HighscoreEntry entry = {};
    score_file::split_line(line, &entry);
    std::memcpy(name, entry.name, sizeof entry.name);
    *level = entry.level;
    *steps = entry.steps;
}

void rank_table() {
    int count = std::clamp<int>(highscores.count, 0, kHighscoreSlots);
    int tracked = highscores.player_index >= 0 && highscores.player_index < count
                      ? highscores.player_index
                      : -1;
    rank_entries(highscores.entries, count, &tracked);
    take_leader(highscores.entries[0]);
    char name[score_file::kNameChars + 1];
    score_file::cut_name(this_run.player_name, name);
    int found = find_name(highscores.entries, count, name);
    // An entry that no longer carries the player's name (the finished
    // player's " !! " entry) is still the player's: follow it.
    if (found < 0) found = tracked;
    if (found >= 0) highscores.player_index = static_cast<int16_t>(found);
}

void mark_player_finished() {
    HighscoreEntry& entry = highscores.entries[highscores.player_index];
    char marked[sizeof this_run.player_name + 4];
    std::snprintf(marked, sizeof marked, " !! %s", this_run.player_name);
    score_file::cut_name(marked, entry.name);
}

int16_t load_highscores() {
    HighscoreList list = {};
    ListResult read = read_highscore_list(&list);
    if (read.status != ListStatus::ok) {
        report_unloaded(read);
        return 0;
    }

    std::copy(list.entries, list.entries + kHighscoreSlots, highscores.entries);
    highscores.count = list.count;
    highscores.player_index = -1;
    rank_table();
    if (highscores.player_index >= 0) {
        const HighscoreEntry& own = highscores.entries[highscores.player_index];
        this_run.level = static_cast<int16_t>(own.level + 1);
        this_run.entry_level = this_run.level;
        this_run.steps = own.steps;
        remember_own(own.name);
        return 1;
    }
    this_run.entry_level = 1;
    this_run.level = 1;
    this_run.steps = 0;
    HighscoreEntry own = {};
    score_file::cut_name(this_run.player_name, own.name);
    highscores.player_index =
        static_cast<int16_t>(add_entry(highscores.entries, &highscores.count, own));
    remember_own(own.name);
    return 1;
}

int16_t new_highscore_table() {
    std::memset(highscores.entries, 0, sizeof highscores.entries);
    this_run.entry_level = 1;
    this_run.level = 1;
    this_run.steps = 0;
    highscores.count = 1;
    highscores.player_index = 0;
    score_file::cut_name(this_run.player_name, highscores.entries[0].name);
    remember_own(highscores.entries[0].name);
    return 1;
}

std::string highscore_list_path() { return score_file::list_path(); }

ListResult read_highscore_list(HighscoreList* list) {
    std::string path = score_file::list_path();
    int lock = score_file::open_lock_for_reading(path);
    // Not had within the wait: the list is read as it stands, which the
    // rename of a save keeps whole.
    if (lock >= 0) (void)score_file::lock_shared_for(lock, kReadWaitMs);
    list->count = 0;
    score_file::ReadResult read = score_file::read_list(path, list->entries, &list->count);
    int error = errno;
    if (lock >= 0) file_ops.close(lock);
    if (read == score_file::ReadResult::missing) return {ListStatus::missing, 0};
    if (read == score_file::ReadResult::failed) return {ListStatus::unreadable, error};
    int tracked = -1;
    rank_entries(list->entries, list->count, &tracked);
    return {ListStatus::ok, 0};
}

ListResult change_highscore_list(ListChange change, void* context) {
    std::string path = score_file::list_path();
    int lock = score_file::take_save_lock(path, kLockWaitMs, store.watch);
    if (lock < 0) return {ListStatus::locked, errno};

    HighscoreList list = {};
    struct stat old;
    bool had_file = file_ops.stat(path.c_str(), &old) == 0;
    if (score_file::read_list(path, list.entries, &list.count) ==
        score_file::ReadResult::failed) {
        int error = errno;
        file_ops.close(lock);
        return {ListStatus::unreadable, error};
    }
    int tracked = -1;
    rank_entries(list.entries, list.count, &tracked);
    ListResult result = {ListStatus::ok, 0};
    if (change(&list, context)) {
        std::string content;
        int count = std::clamp<int>(list.count, 0, kHighscoreSlots);
        for (int i = 0; i < count; ++i) score_file::append_line(&content, list.entries[i]);
        if (!score_file::replace_list(path, content, had_file ? &old : nullptr))
            result = {ListStatus::not_written, errno};
    }
    file_ops.close(lock);
    return result;
}

namespace {

// A save's change: the list as the file holds it now, with this run's own
// entry in the place of the one it was loaded or created under. The merged
// list is kept for the run's table.
struct SaveMerge {
    HighscoreList merged;
    int own = -1;
};

bool merge_own_entry(HighscoreList* list, void* context) {
    auto* merge = static_cast<SaveMerge*>(context);
    int own = -1;
    bool has_own = store.own_known && highscores.player_index >= 0 &&
                   highscores.player_index < std::min<int>(highscores.count, kHighscoreSlots);
    if (has_own) {
        HighscoreEntry mine = highscores.entries[highscores.player_index];
        mine.name[score_file::kNameChars] = '\0';
        own = find_name(list->entries, list->count, store.own_name);
        if (own >= 0) {
            list->entries[own] = mine;
        } else {
            own = add_entry(list->entries, &list->count, mine);
        }
        rank_entries(list->entries, list->count, &own);
    }
    merge->merged = *list;
    merge->own = own;
    return true;
}

// The merged list becomes the run's table, with player_index on the own entry.
void adopt_merged(const SaveMerge& merge) {
    const HighscoreList& list = merge.merged;
    std::memset(highscores.entries, 0, sizeof highscores.entries);
    std::copy(list.entries, list.entries + list.count, highscores.entries);
    highscores.count = list.count;
    take_leader(highscores.entries[0]);
    if (merge.own >= 0) {
        highscores.player_index = static_cast<int16_t>(merge.own);
        remember_own(list.entries[merge.own].name);
    }
}

}  // namespace

int16_t save_highscores() {
    SaveMerge merge;
    // No end of the run cuts through a save (see run/run_end.h).
    note_saving(true);
    ListResult saved = change_highscore_list(merge_own_entry, &merge);
    note_saving(false);
    if (saved.status != ListStatus::ok) {
        report_unsaved(saved);
        return 0;
    }
    adopt_merged(merge);
    return 1;
}

void check_highscores_savable() {
    std::string path = score_file::list_path();
    std::string subject;
    if (const char* why = score_file::save_problem(path, &subject))
        report_to_sysop("highscore list %s cannot be saved: %s: %s", shown(path).c_str(),
                        shown(subject).c_str(), why);
}

void set_lock_wait_watch(LockWaitWatch watch) { store.watch = watch; }

void refresh_highscores() {
    HighscoreList list = {};
    if (read_highscore_list(&list).status != ListStatus::ok) return;
    // The leader is the list's as it stands: a player not saved yet is not
    // ranked into it, as after a load.
    HighscoreEntry leader = list.entries[0];
    SaveMerge merge;
    merge_own_entry(&list, &merge);
    adopt_merged(merge);
    take_leader(leader);
}

void reset_highscore_store() { store = StoreState{}; }
