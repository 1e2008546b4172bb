// Moves on the game's Board, with the redraw of exactly the changed cells.
#pragma once

#include <cstdint>

// 1 moved, 2 blocked (nothing changed or drawn), 3 a push solved the level.
int16_t try_move(int16_t direction);

// 1 when the Board's level is solved, else 0.
int16_t level_solved();
