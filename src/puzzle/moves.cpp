// PLACEHOLDER until its owner lands the real module.
#include "puzzle/moves.h"
int16_t try_move(int16_t) { return 2; }
int16_t level_solved() { return 0; }
