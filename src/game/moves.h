// A move of the game: the rules on the game's Board, the redraw of exactly
// the changed cells, then the worker's new position.
#pragma once

#include <cstdint>

// 1 moved, 2 blocked (nothing changed or drawn), 3 a push solved the level.
[[nodiscard]] int16_t try_move(int16_t direction);

// 1 when the Board's level is solved, else 0.
int16_t level_solved();
