// The process-wide state of one run. Set up by main, moved by the game flow
// and the highscore store, read by the output path and the online clock.
#pragma once

#include <cstdint>

#include "puzzle/board.h"

struct GameState {
    int16_t level = 1;         // the level to play
    int16_t entry_level = 1;   // the level at which this run's play began
    int32_t steps = 0;         // steps over all levels, carried in the highscore entry
    char player_name[100] = {};  // at most 99 characters
    int32_t time_limit = -1;   // seconds from start_time; negative: no limit
    uint32_t start_time = 0;   // seconds since 1970, taken first thing
    uint16_t comm_handle = 0;  // filled by the comm driver; read by the remote reader
    int16_t remote = 0;        // set by option p
    int16_t quit = 0;          // ends the loop in which it is found set
};

// The run: the one caller's session with the door, from start to end.
extern GameState this_run;

// The board of the level being played, used by the main thread only.
extern Board board;
