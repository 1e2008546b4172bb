// PLACEHOLDER until its owner lands the real module.
#include "highscore/highscore.h"
HighscoreTable highscores;
int16_t load_highscores() { return 0; }
int16_t new_highscore_table() { return 1; }
int16_t save_highscores() { return 0; }
void rank_table() {}
int16_t compare_entries(const HighscoreEntry*, const HighscoreEntry*) { return 0; }
void parse_score_line(const char*, char*, int16_t*, int32_t*) {}
