// Boxes over the current screen, with two lines from messages n and n + 1.
#pragma once

#include <cstdint>

// 1 yes, 2 no (also Enter), 0 Esc.
int16_t ask_yes_no(uint16_t first_message);
// 1 acknowledged, 0 Esc.
int16_t show_ok_box(uint16_t first_message);
