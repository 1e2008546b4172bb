// Program entry: the command line, the time check, the name prompt, and the
// hand-over to the game.

#include <cstdio>

#include "game/game.h"
#include "game/game_state.h"
#include "main/command_line.h"
#include "messages/messages.h"
#include "platform/clock.h"
#include "platform/console.h"
#include "platform/process.h"
#include "terminal/input.h"
#include "terminal/keywait.h"
#include "terminal/output.h"

namespace {

// A console that has gone away ends the run as a dropped line does.
constexpr int kConsoleGone = 2;

void ask_name() {
    while (!game.player_name[0]) {
        if (game.remote) {
            // The entry arrives as up to 99 characters, a line feed and the
            // terminator: one byte more than the name field holds.
            char line[sizeof game.player_name + 1];
            put_string(get_message(18));
            read_remote_line(line, sizeof game.player_name - 1);
            if (line[0] == '\n') line[0] = 0;
            std::snprintf(game.player_name, sizeof game.player_name, "%s", line);
        } else {
            console_print(get_message(18));
            console_flush();
            if (!console_read_line(game.player_name, sizeof game.player_name))
                end_process(kConsoleGone);
        }
    }
}

}  // namespace

int main(int argc, char** argv) {
    game.start_time = system_time();
    game.time_limit = -1;
    game.player_name[0] = 0;
    console_init();
    install_signal_handlers();

    read_command_line(argc, argv);

    if (game.time_limit >= 0 && game.time_limit <= 60) {
        clear_screen();
        put_text(get_message(89));
        put_text(get_message(90));
        start_input();
        flush_input();
        wait_key();
        end_process(0);
    }

    ask_name();
    trim_name(game.player_name);
    start_input();
    flush_input();
    int result = run_game();
    clear_screen();
    end_process(result);
}
