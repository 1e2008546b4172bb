// PLACEHOLDER until its owner lands the real module.
#include "screens/game_screen.h"
int16_t board_origin_x, board_origin_y;
void set_board_origin() {}
void draw_game_screen() {}
void draw_cell(int16_t, int16_t, int16_t) {}
void draw_glyph(int16_t) {}
void show_note(const char*) {}
void show_steps() {}
