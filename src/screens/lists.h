#pragma once

#include <cstdint>

// The highscore list as it stands (first 13 entries), until a key. The
// caller ranks it first.
void show_highscores();
// The two pages of instructions, each until a key.
void show_instructions();

// The windows without their waits for a key: the list, and instructions
// page 0 or 1.
void draw_highscores();
void draw_instructions_page(int16_t page);
