// Program entry: the command line, the time check, the name prompt, and the
// hand-over to the game.

#include <cstdio>
#include <string>

#include "game/game.h"
#include "highscore/highscore.h"
#include "main/command_line.h"
#include "messages/catalogue_file.h"
#include "messages/messages.h"
#include "platform/clock.h"
#include "platform/console.h"
#include "platform/exit_codes.h"
#include "platform/process.h"
#include "platform/sysop_report.h"
#include "run/fatal.h"
#include "run/run_end.h"
#include "run/run_state.h"
#include "terminal/input.h"
#include "terminal/keywait.h"
#include "terminal/output.h"

namespace {

// A caller who has not finished a name by then is ended as for a lost line:
// the prompt comes before the instance numbers, so it must not wait for ever.
constexpr uint32_t kNamePromptSeconds = 180;

void ask_name() {
    uint32_t deadline = clock_now() + kNamePromptSeconds;
    while (!this_run.player_name[0]) {
        if (this_run.remote) {
            // The entry arrives as up to 99 characters, a line feed and the
            // terminator: one byte more than the name field holds.
            char line[sizeof this_run.player_name + 1];
            put_string(get_message(kMsgEnterName));
            read_remote_line(line, sizeof this_run.player_name - 1, deadline);
            if (line[0] == '\n') line[0] = 0;
            std::snprintf(this_run.player_name, sizeof this_run.player_name, "%s", line);
        } else {
            console_print(get_message(kMsgEnterName));
            console_flush();
            if (!console_read_line(this_run.player_name, sizeof this_run.player_name))
                end_run(kExitHungUp);
        }
    }
}

// The circle the floors close through hooks: an output byte may find the
// line gone and end the run (terminal -> run), the end keeps the game's work
// first (run -> game), whose save may wait for the list's lock, and that wait
// asks whether the caller has gone (highscore -> game). Each lower floor
// holds a hook; the program hands in the higher floor's step here, before
// anything can end the run.
void wire_hooks() {
    set_error_screen_start(start_error_screen);
    set_work_keeper(keep_work_at_end);
    set_lock_wait_watch(caller_gone);
}

}  // namespace

int main(int argc, char** argv) {
    wire_hooks();
    this_run.start_time = clock_now();
    this_run.time_limit = -1;
    this_run.player_name[0] = 0;
    start_run_ends();
    // First, so that every text of the run, the command line's error
    // included, comes from the same catalogue.
    std::string fault;
    if (load_message_file(kMessageFileName, fault) == MessageFileLoad::refused)
        report_to_sysop("message file %s in %s: %s; the built-in texts are used",
                        kMessageFileName, working_directory().c_str(), fault.c_str());
    console_init();
    install_signal_handlers();

    read_command_line(argc, argv);

    if (this_run.time_limit >= 0 && this_run.time_limit <= 60) {
        clear_screen();
        put_text(get_message(kMsgTimeTooShort));
        put_text(get_message(kMsgPressSpace));
        start_input();
        flush_input();
        wait_key();
        end_run(kExitNormal);
    }

    ask_name();
    trim_name(this_run.player_name);
    start_input();
    flush_input();
    int result = run_game();
    clear_screen();
    end_run(result);
}
