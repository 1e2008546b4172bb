// Level files "screens/screen.<n>": text, one row per line, 20 x 20 at most.
#pragma once

#include <cstdint>

// Reads level `level` into the Board. 1 when the file was opened (whatever
// it holds), 0 when it cannot be opened; then the Board is left untouched.
int16_t load_level(int16_t level);
