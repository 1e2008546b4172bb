// The game screen: board, side panel, legend, key help.
#pragma once

#include <cstdint>

struct MoveOutcome;

// Screen position of board cell (0, 0); set by start_level.
extern int16_t board_origin_x;
extern int16_t board_origin_y;

// Computes the board origin from the extent of the Board's play layer.
void set_board_origin();

void draw_game_screen();
void draw_cell(int16_t x, int16_t y, int16_t code);
// Redraws the cells a move changed, in the order they changed: the old
// cell, the new one, a pushed box, then the worker, who is not drawn after
// the push that solves the level.
void draw_move(const MoveOutcome& move);
void draw_glyph(int16_t code);
void show_note(const char* text);
void show_steps();
