// A move of the game: the rules on the game's Board, the redraw of exactly
// the changed cells, then the worker's new position.
#pragma once

#include <cstdint>

#include "puzzle/rules.h"

// 1 moved, 2 blocked (nothing changed or drawn), 3 a push solved the level.
[[nodiscard]] int16_t try_move(int16_t direction);

// The same in two steps, for the play loop: begin_move applies the rules
// only (its result says what try_move would return), so that a solving
// push is known before anything is drawn; finish_move draws the changed
// cells, moves the worker and returns the result.
[[nodiscard]] MoveOutcome begin_move(int16_t direction);
[[nodiscard]] int16_t finish_move(const MoveOutcome& move);

// 1 when the Board's level is solved, else 0.
int16_t level_solved();
