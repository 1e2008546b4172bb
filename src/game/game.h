// The game controller and level progression.
#pragma once

#include <cstdint>

#include "puzzle/board.h"

// The one-step undo: the play layer before the last successful move, and the
// snapshot taken before each key of the play loop.
extern uint8_t undo_copy[kBoardCells];
extern uint8_t pre_move_snapshot[kBoardCells];

// The title menu and the play loop; always returns 0.
[[nodiscard]] int16_t run_game();

// Loads `game.level`: 1 loaded, 0 no level left (the game is complete).
// Ends the program with error 4 for a missing level at or below 50.
[[nodiscard]] int16_t start_level();
