#include "screens/dialogs.h"
#include "screens/row_format.h"

#include <cstdio>

#include "messages/messages.h"
#include "platform/cp437.h"
#include "terminal/keywait.h"
#include "platform/clock.h"
#include "terminal/output.h"

namespace {

struct BoxRow {
    int16_t column, row;
    const char* pattern;
};

#define ESC "\x1b"

// Columns 20..57, rows 8..16, with a two-column shadow and a shadow row 17.
// Row 10 takes the first line, row 11 the second, row 14 the button labels.
// clang-format off
const BoxRow kYesNoRows[] = {
    {20, 8, K437(ESC "[0;30;47m┌────────────────────────────────────┐")},
    {20, 9, K437(ESC "[0;30;47m│                                    │" ESC "[1;30m██")},
    {20, 10, K437(ESC "[0;30;47m│ " ESC "[31m▄▀▀▀▄ " ESC "[30m %-27s │" ESC "[1;30m██")},
    {20, 11, K437(ESC "[0;30;47m│ " ESC "[31m  ▀▀  " ESC "[30m %-27s │" ESC "[1;30m██")},
    {20, 12, K437(ESC "[0;30;47m│ " ESC "[31m  ▀   " ESC "[30m                             │" ESC "[1;30m██")},
    {20, 13, K437(ESC "[0;30;47m│   ┌──────┐             ╔══════╗    │" ESC "[1;30m██")},
    {20, 14, K437(ESC "[0;30;47m│   │ %-4s │             ║ %-4s ║    │" ESC "[1;30m██")},
    {20, 15, K437(ESC "[0;30;47m│   └──────┘             ╚══════╝    │" ESC "[1;30m██")},
    {20, 16, K437(ESC "[0;30;47m└────────────────────────────────────┘" ESC "[1;30m██")},
    {22, 17, K437(ESC "[1;30;40m██████████████████████████████████████" ESC "[0m")},
};
// clang-format on

// clang-format off
const BoxRow kOkRows[] = {
    {20, 8, K437(ESC "[0;30;47m┌────────────────────────────────────┐")},
    {20, 9, K437(ESC "[0;30;47m│                                    │" ESC "[1;30m██")},
    {20, 10, K437(ESC "[0;30;47m│ " ESC "[31m  █   " ESC "[30m %-27s │" ESC "[1;30m██")},
    {20, 11, K437(ESC "[0;30;47m│ " ESC "[31m  ▀   " ESC "[30m %-27s │" ESC "[1;30m██")},
    {20, 12, K437(ESC "[0;30;47m│ " ESC "[31m  ▀   " ESC "[30m                             │" ESC "[1;30m██")},
    {20, 13, K437(ESC "[0;30;47m│               ╔══════╗             │" ESC "[1;30m██")},
    {20, 14, K437(ESC "[0;30;47m│               ║ %-4s ║             │" ESC "[1;30m██")},
    {20, 15, K437(ESC "[0;30;47m│               ╚══════╝             │" ESC "[1;30m██")},
    {20, 16, K437(ESC "[0;30;47m└────────────────────────────────────┘" ESC "[1;30m██")},
    {22, 17, K437(ESC "[1;30;40m██████████████████████████████████████" ESC "[0m")},
};
// clang-format on

#undef ESC

constexpr int kLineWidth = 27;
constexpr int kLabelWidth = 4;
constexpr MessageNumber kYesMessage = kMsgYes;
constexpr MessageNumber kNoMessage = kMsgNo;
constexpr MessageNumber kOkMessage = kMsgOk;
constexpr uint16_t kEnter = 13;
constexpr uint16_t kEscape = 27;

// Writes one row; a pattern without placeholders ignores the two texts.
void write_row(const BoxRow& r, const char* first, const char* second) {
    goto_xy(r.column, r.row);
    put_string(format_row(r.pattern, first, second).c_str());
}

struct Texts {
    char first[kLineWidth + 1];
    char second[kLineWidth + 1];
};

Texts fit_lines(uint16_t first_message) {
    Texts t;
    fit_text(t.first, get_message(first_message), kLineWidth, 2);
    fit_text(t.second, get_message(static_cast<uint16_t>(first_message + 1)), kLineWidth, 2);
    return t;
}

// Rows 8..12 hold the two lines; rows 13..17 the buttons with their labels.
void write_text_rows(const BoxRow* rows, const Texts& t) {
    for (int k = 0; k <= 4; ++k) {
        const BoxRow& r = rows[k];
        write_row(r, r.row == 11 ? t.second : t.first, "");
    }
}

void write_button_rows(const BoxRow* rows, const char* first_label, const char* second_label) {
    for (int k = 5; k <= 9; ++k) write_row(rows[k], first_label, second_label);
}

uint16_t upper(uint16_t key) {
    return key >= 'a' && key <= 'z' ? static_cast<uint16_t>(key - 'a' + 'A') : key;
}

}  // namespace

uint16_t answer_key(uint16_t message) {
    return upper(static_cast<unsigned char>(get_message(message)[0]));
}

int16_t yes_no_answer(uint16_t key, uint16_t yes_key, uint16_t no_key) {
    key = upper(key);
    if (key == yes_key) return 1;  // first, should the two letters coincide
    if (key == no_key || key == kEnter) return 2;
    if (key == kEscape) return 0;
    return kKeepWaiting;
}

int16_t ok_answer(uint16_t key) {
    key = upper(key);
    // The letter O whatever the button says.
    if (key == 'O' || key == kEnter) return 1;
    if (key == kEscape) return 0;
    return kKeepWaiting;
}

void draw_yes_no_box(uint16_t first_message) {
    write_text_rows(kYesNoRows, fit_lines(first_message));
    char yes_label[kLabelWidth + 1], no_label[kLabelWidth + 1];
    fit_text(yes_label, get_message(kYesMessage), kLabelWidth, 2);
    fit_text(no_label, get_message(kNoMessage), kLabelWidth, 2);
    write_button_rows(kYesNoRows, yes_label, no_label);
}

void draw_ok_box(uint16_t first_message) {
    write_text_rows(kOkRows, fit_lines(first_message));
    char ok_label[kLabelWidth + 1];
    fit_text(ok_label, get_message(kOkMessage), kLabelWidth, 2);
    write_button_rows(kOkRows, ok_label, "");
}

int16_t ask_yes_no(uint16_t first_message) {
    draw_yes_no_box(first_message);
    uint16_t yes_key = answer_key(kYesMessage);
    uint16_t no_key = answer_key(kNoMessage);
    for (;;) {
        int16_t answer = yes_no_answer(wait_key(), yes_key, no_key);
        if (answer != kKeepWaiting) return answer;
    }
}

int16_t show_ok_box(uint16_t first_message) { return show_ok_box_for(first_message, 0); }

int16_t show_ok_box_for(uint16_t first_message, uint32_t seconds) {
    draw_ok_box(first_message);
    uint32_t deadline = seconds > 0 ? clock_now() + seconds : 0;
    for (;;) {
        int16_t answer = ok_answer(wait_key_until(deadline));
        if (answer != kKeepWaiting) return answer;
        if (deadline != 0 && clock_now() >= deadline) return 1;
    }
}
