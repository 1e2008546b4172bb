// The highscore list shared by all callers, kept in "kistron.scr".
#pragma once

#include <cstdint>

inline constexpr int kHighscoreSlots = 200;

struct HighscoreEntry {
    char name[70];   // at most 69 characters
    int16_t level;   // last level solved, 0 for none
    int32_t steps;   // steps over all levels solved so far
};

struct HighscoreTable {
    HighscoreEntry entries[kHighscoreSlots];
    int16_t count;          // slots in use
    int16_t player_index;   // the current player's slot; -1 while a load has not found it
    char leader_name[100];  // from slot 0 at the last ranking
    int32_t leader_steps;
    int16_t leader_level;   // slot 0's level + 1
};

// The one table of the run, used by the main thread only.
extern HighscoreTable highscores;

int16_t load_highscores();
int16_t new_highscore_table();
int16_t save_highscores();
void rank_table();
int16_t compare_entries(const HighscoreEntry* first, const HighscoreEntry* second);
void parse_score_line(const char* line, char* name, int16_t* level, int32_t* steps);
