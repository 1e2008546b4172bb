#include "terminal/output.h"

#include "comm/comm.h"
#include "platform/console.h"
#include "platform/exit_codes.h"
#include "run/fatal.h"
#include "run/run_end.h"
#include "run/run_state.h"

namespace {

struct OutputState {
    TextAttribute cache;   // what set_color last sent
    int16_t highlight = 0; // nonzero: put_text writes black on white
    bool final_output = false;
};

OutputState out;

}  // namespace

void start_error_screen() {
    begin_final_output();
    clear_screen();
}

int16_t carrier_present() {
    if (!this_run.remote) return 1;
    return comm.isonline(this_run.comm_handle) != 0;
}

void put_char(int16_t c) {
    // Another thread's end (the reader's hang-up, a signal) is carried out
    // here or at the next key wait, whichever the main thread meets first.
    if (end_requested() && !out.final_output) serve_requested_end();
    if (!carrier_present()) {
        if (!out.final_output) fatal_exit(kExitLineLost);
        // The line is gone while the error screen is written: local copy only.
    } else if (this_run.remote) {
        comm.putc(this_run.comm_handle, c);
    }
    console_sink(static_cast<uint8_t>(c & 0xFF));
}

void put_string(const char* text) {
    for (; *text; ++text) put_char(static_cast<unsigned char>(*text));
}

void set_color(int16_t fg, int16_t bg) {
    char seq[16] = {27, '['};
    int n = 2;
    bool send = false;
    if ((fg & 8) && !(out.cache.foreground & 8)) {
        seq[n++] = '1';
        out.cache.foreground = static_cast<int16_t>(out.cache.foreground | 8);
        send = true;
    } else if ((out.cache.foreground & 8) && !(fg & 8)) {
        // The reset also puts the terminal back to white on black.
        seq[n++] = '0';
        out.cache = TextAttribute{};
        send = true;
    }
    if (fg != out.cache.foreground) {
        if (send) seq[n++] = ';';
        seq[n++] = '3';
        seq[n++] = static_cast<char>('0' + (fg & 7));
        out.cache.foreground = fg;
        send = true;
    }
    if (bg != out.cache.background) {
        if (send) seq[n++] = ';';
        seq[n++] = '4';
        seq[n++] = static_cast<char>('0' + (bg & 7));
        out.cache.background = bg;
        send = true;
    }
    seq[n++] = 'm';
    seq[n] = 0;
    if (send) put_string(seq);
}

void put_text(const char* text) {
    if (out.highlight)
        set_color(0, 7);
    else
        set_color(7, 0);
    put_string(text);
}

void goto_xy(int16_t x, int16_t y) {
    int row = y + 1, column = x + 1;
    const char seq[] = {27,
                        '[',
                        static_cast<char>('0' + row / 10),
                        static_cast<char>('0' + row % 10),
                        ';',
                        static_cast<char>('0' + column / 10),
                        static_cast<char>('0' + column % 10),
                        'H',
                        0};
    put_string(seq);
}

void set_highlight(int16_t flag) { out.highlight = flag; }

int16_t highlight() { return out.highlight; }

void clear_screen() { put_text("\x1b[2J"); }

void reset_colors() {
    put_string("\x1b[0m");
    out.cache = TextAttribute{};
}

void flush_output() {
    if (this_run.remote && comm.flush) comm.flush(this_run.comm_handle);
    console_show();
}

void begin_final_output() { out.final_output = true; }

TextAttribute color_cache() { return out.cache; }

void reset_output_state() { out = OutputState{}; }
