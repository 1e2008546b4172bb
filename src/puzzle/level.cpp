// PLACEHOLDER until its owner lands the real module.
#include "puzzle/level.h"
int16_t load_level(int16_t) { return 0; }
