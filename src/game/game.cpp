// PLACEHOLDER until its owner lands the real module.
#include "game/game.h"
uint8_t undo_copy[kBoardCells];
uint8_t pre_move_snapshot[kBoardCells];
int16_t run_game() { return 0; }
int16_t start_level() { return 0; }
