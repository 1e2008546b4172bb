// The output path: every byte goes to the caller (when remote) and to the
// local console, one byte per call, with a carrier check before each. The
// local copy on a terminal is held until the program waits (flush_output).
#pragma once

#include <cstdint>

// The colour pair set_color last sent. Foreground bit 3 means bold.
struct TextAttribute {
    int16_t foreground = 7;
    int16_t background = 0;
};

// 1 while the line is up; always 1 in a local run.
int16_t carrier_present();
void put_char(int16_t c);
void put_string(const char* text);
void set_color(int16_t foreground, int16_t background);
void put_text(const char* text);
void goto_xy(int16_t x, int16_t y);
void set_highlight(int16_t flag);
int16_t highlight();
void clear_screen();
// Sends the attribute reset ESC[0m and puts the colour cache back to white
// on black: afterwards the cache tells the truth whatever the terminal was
// left in (a garbled line, a text's own colour sequences).
void reset_colors();

// The program begins to wait for the caller: what it has written is
// complete for now and may leave at once, where the driver can be told;
// the local copy on a terminal leaves too.
void flush_output();

// From here on a lost carrier no longer starts a fatal exit: the error
// screen is being written and only its local copy still matters.
void begin_final_output();

// The first step of the error screen, which main hands to the fatal path
// (set_error_screen_start): begin_final_output, then the screen cleared.
void start_error_screen();

// Test access: the colour cache, and its reset to the start state.
TextAttribute color_cache();
void reset_output_state();
