// The game controller and level progression.
#pragma once

#include <cstdint>

#include "puzzle/board.h"

// The one-step undo: the play layer before the last successful move, and the
// snapshot taken before each key of the play loop.
extern uint8_t undo_copy[kBoardCells];
extern uint8_t pre_move_snapshot[kBoardCells];

// The two hooks main hands to the floors below (run_end, the highscore
// store): what every end of the run keeps first, the solved level not yet
// saved; and whether the caller has gone, which ends the store's wait for
// the lock early (the hang-up then decides the end). Not while an end is
// keeping the work: that save takes its full wait.
void keep_work_at_end();
bool caller_gone();

// The title menu and the play loop; always returns 0.
[[nodiscard]] int16_t run_game();

// Loads `this_run.level`: 1 loaded, 0 no level left (the game is complete).
// Ends the program with error 4 for a missing level at or below 50.
[[nodiscard]] int16_t start_level();
