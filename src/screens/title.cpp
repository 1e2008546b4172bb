#include "screens/title.h"
#include "screens/row_format.h"

#include <cstdio>
#include <cstring>

#include "highscore/highscore.h"
#include "messages/messages.h"
#include "platform/cp437.h"
#include "run/run_state.h"
#include "terminal/output.h"

namespace {

#define ESC "\x1b"

// The 23 rows of the picture, each exactly 80 columns wide counting the
// columns that "ESC[D" and "ESC[1C" move over. They are written one after the
// other without cursor positioning: the terminal's wrap at column 80 carries
// each to the next row, and "ESC[2J" homes the cursor first.
// clang-format off
const char* const kRows[23] = {
    /*  0 */ K437(ESC "[40m" ESC "[2J" ESC "[0;41m╦═══╩═══╦═══╩═══╦═══╩═══╦═══╩═══╦═══╩═══╦═══╩═══╦═══╩═══╦═══╩═══╦═══╩═══╦═══╩═══"),
    /*  1 */ K437(ESC "[41m╩═══╦═══╩═══╦═══╩═══╦═══╩═══╦═══╩═══╦═══╩═══╦═══╩═══╦═══╩═══╦═══╩═══╦═══╩═══╦═══"),
    /*  2 */ K437(ESC "[41m╦═══╩═══╦═══╩═══╦═══╩═══╦═══╩═══╦═══╩═══" ESC "[47m " ESC "[30m " ESC "[D" "\x04" "                           " ESC "[D" "\x04" " " ESC "[41;30m▄" ESC "[37m═╦═══╩═══"),
    /*  3 */ K437(ESC "[41m╩═══╦═══╩═══╦═══╩═══╦═══╩═══╦═══╩═══╦═══" ESC "[47;30m %-28s " ESC "[1C" ESC "[37;41m═╩═══╦═══"),
    /*  4 */ K437(ESC "[41m╦═══╩═══╦═══╩═══╦═══╩═══╦═══" ESC "[34;40m██████" ESC "[41m▄▄▄▄" ESC "[37m══" ESC "[47;30m   %-24s   " ESC "[1C" ESC "[37;41m═╦═══╩═══"),
    /*  5 */ K437(ESC "[41m╩═══╦═══╩═══╦═══╩═══╦═══╩═══" ESC "[30;47m██▀▀ o" ESC "[37;41m══╦═══▀" ESC "[40m▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀ " ESC "[41m═╩═══╦═══"),
    /*  6 */ K437(ESC "[41m╦═══╩═══╦═══╩═══╦═══╩═══╦═══" ESC "[30;47m█▀    " ESC "[37;41m▀═╩═══╦═══╩═══╦═══╩═══╦═══╩═══╦═══╩═══╦═══╩═══"),
    /*  7 */ K437(ESC "[41m╩═══╦═══╩═══╦═══╩═══╦═══╩═══" ESC "[47m    " ESC "[31m╘═" ESC "[37;41m══╦═══╩═══╦═══╩═══╦═══╩═══╦═══╩═══╦═══╩═══╦═══"),
    /*  8 */ K437(ESC "[41m╦═══╩═══╦═══╩═══╦═══╩═══╦═══" ESC "[47m    " ESC "[41m╦═══╩═══╦" ESC "[33;40m▓▓▓▓▓▓▓▓▓▓▓▓▓▓▓▓▓▓▓▓▓▓▓▓▓▓▓" ESC "[37;41m╩═══╦═══╩═══"),
    /*  9 */ K437(ESC "[41m╩═══╦═══╩═══╦═══╩═══╦═══╩══" ESC "[44m      " ESC "[41m═══╦═══╩" ESC "[33;40m▓▓▓▓▓▓▓▓▓▓▓▓▓▓▓▓▓▓▓▓▓▓▓▓▓▓▓" ESC "[37;41m╦═══╩═══╦═══"),
    /* 10 */ K437(ESC "[41m╦═══╩═══╦═══╩═══╦═══╩═══╦══" ESC "[44m  " ESC "[1;30m┌─┐  " ESC "[0;41m══╩═══╦" ESC "[30;43m═══════════════════════════" ESC "[37;41m╩═══╦═══╩═══"),
    /* 11 */ K437(ESC "[41m╩═══╦═══╩═══╦═══╩═══╦═══╩══" ESC "[44m  " ESC "[1;30m│ │  " ESC "[0;41m══╦═══╩" ESC "[33;40m▓▓▓▓▓▓▓▓▓▓▓▓▓▓▓▓▓▓▓▓▓▓▓▓▓▓▓" ESC "[37;41m╦═══╩═══╦═══"),
    /* 12 */ K437(ESC "[41m╦═══╩═══╦═══╩═══╦═══╩═══╦══" ESC "[44m  " ESC "[1;30m│ └──" ESC "[0;34;41m▄▄▄▄▄▄" ESC "[37;40m█" ESC "[33m▓▓▓" ESC "[43m  " ESC "[5;30m%-18s " ESC "[0;33m▓▓▓" ESC "[37;41m╩═══╦═══╩═══"),
    /* 13 */ K437(ESC "[41m╩═══╦═══╩═══╦═══╩═══╦═══╩══" ESC "[44m  " ESC "[1;30m└────" ESC "[0;34;41m▀▀▀▀▀▀" ESC "[37m▀" ESC "[33;40m▓▓▓" ESC "[43m                     " ESC "[40m▓▓▓" ESC "[37;41m╦═══╩═══╦═══"),
    /* 14 */ K437(ESC "[41m╦═══╩═══╦═══╩═══╦═══╩═══╦══" ESC "[44m       " ESC "[41m══╩═══╦" ESC "[33;40m▓▓▓" ESC "[43;30m  %-18s " ESC "[33;40m▓▓▓" ESC "[37;41m╩═══╦═══╩═══"),
    /* 15 */ K437(ESC "[41m╩═══╦═══╩═══╦═══╩═══╦═══╩══" ESC "[33;44m▀▀▀▀▀▀▀" ESC "[37;41m══╦═══╩" ESC "[33;40m▓▓▓" ESC "[43;30m  %-9s   %5d  " ESC "[33;40m▓▓▓" ESC "[37;41m╦═══╩═══╦═══"),
    /* 16 */ K437(ESC "[41m╦═══╩═══╦═══╩═══╦═══╩═══╦══" ESC "[44m       " ESC "[41m══╩═══╦" ESC "[33;40m▓▓▓" ESC "[43;30m  %-9s %7ld  " ESC "[33;40m▓▓▓" ESC "[37;41m╩═══╦═══╩═══"),
    /* 17 */ K437(ESC "[47m                          " ESC "[34m▄" ESC "[40m███" ESC "[47m▀" ESC "[40m███" ESC "[47m▄      " ESC "[40;33m▓▓▓" ESC "[43m                     " ESC "[40m▓▓▓" ESC "[47m            "),
    /* 18 */ K437(ESC "[47m " ESC "[37;40m  <1> %-13s " ESC "[1;30;47m▄   " ESC "[0;34;47m████   ▀███▄    " ESC "[33;40m▓▓▓▓▓▓▓▓▓▓▓▓▓▓▓▓▓▓▓▓▓▓▓▓▓▓▓" ESC "[47m            "),
    /* 19 */ K437(ESC "[47m " ESC "[37;40m  <2> %-13s " ESC "[1;30;47m█  " ESC "[0;34;47m███▀      ▀███   " ESC "[30;43m═══════════════════════════" ESC "[47m            "),
    /* 20 */ K437(ESC "[47m " ESC "[37;40m  <I> %-13s " ESC "[1;30;47m█ " ESC "[0;34m███" ESC "[47m▀        ███   " ESC "[33;40m▓▓▓▓▓▓▓▓▓▓▓▓▓▓▓▓▓▓▓▓▓▓▓▓▓▓▓" ESC "[47m            "),
    /* 21 */ K437(ESC "[47m " ESC "[37;40m  <X> %-13s " ESC "[1;30;47m█ " ESC "[0;33;47m███▄▄       ███▄▄ " ESC "[40m▓▓▓▓▓▓▓▓▓▓▓▓▓▓▓▓▓▓▓▓▓▓▓▓▓▓▓" ESC "[47m            "),
    /* 22 */ K437(ESC "[47m  " ESC "[1;30m▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀ " ESC "[0;47m                                                         "),
};
// clang-format on

#undef ESC

template <typename... Args>
void write_row(int row, Args... args) {
    put_string(format_row(kRows[row], args...).c_str());
}

void write_row(int row) { put_string(kRows[row]); }

}  // namespace

void show_title() {
    char greeting[sizeof this_run.player_name + 4];
    std::snprintf(greeting, sizeof greeting, "%s !!", shown_name(this_run.player_name).c_str());
    char name_field[24 + 1];
    fit_text(name_field, greeting, 24, 2);
    char leader_field[18 + 1];
    fit_text(leader_field, shown_name(highscores.leader_name).c_str(), 18, 0);

    for (int row = 0; row <= 2; ++row) write_row(row);
    write_row(3, fitted_message(kMsgWelcome, 28, 2).c_str());
    write_row(4, name_field);
    for (int row = 5; row <= 11; ++row) write_row(row);
    write_row(12, fitted_message(kMsgTitleHighscore, 18, 0).c_str());
    write_row(13);
    write_row(14, leader_field);
    write_row(15, fitted_message(kMsgTitleLevel, 9, 0).c_str(), static_cast<int>(highscores.leader_level));
    write_row(16, fitted_message(kMsgTitleSteps, 9, 0).c_str(), static_cast<long>(highscores.leader_steps));
    write_row(17);
    for (int item = 0; item < 4; ++item)
        write_row(18 + item, fitted_message(static_cast<MessageNumber>(kMsgMenuContinue + item), 13, 0).c_str());
    write_row(22);
    put_string("\x1b[0m");
}
