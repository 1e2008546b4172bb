#include "game/game.h"

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

#include "game/moves.h"
#include "highscore/highscore.h"
#include "messages/messages.h"
#include "platform/exit_codes.h"
#include "platform/sysop_report.h"
#include "puzzle/level.h"
#include "puzzle/rules.h"
#include "run/fatal.h"
#include "run/run_end.h"
#include "run/run_state.h"
#include "screens/dialogs.h"
#include "screens/game_screen.h"
#include "screens/lists.h"
#include "screens/title.h"
#include "terminal/keywait.h"
#include "terminal/output.h"

uint8_t undo_copy[kBoardCells];
uint8_t pre_move_snapshot[kBoardCells];

namespace {

constexpr int16_t kLastInstalledLevel = 50;
constexpr uint16_t kSpace = 32;
constexpr uint16_t kCtrlR = 18;
// The time-out box ends by itself after this long, so that a caller who
// walked away does not keep the node.
constexpr uint32_t kTimeOutBoxSeconds = 60;

// A step counter that has reached its limit stays there rather than wrap.
void count_step() {
    if (this_run.steps < INT32_MAX) ++this_run.steps;
}

void wait_for_space() {
    while (wait_key() != kSpace) {
    }
}

// The full redraw of the play screen. The worker's position is taken from
// the play layer first, so that a restored play layer (undo) brings its
// worker along.
void redraw_play_screen() {
    take_worker_from_play(board);
    draw_game_screen();
}

// The list could not be written: the player learns it, then error 7.
[[noreturn]] void report_unsaved_highscores() {
    clear_screen();
    put_text(get_message(kMsgHighscoresUnsaved));
    put_text(get_message(kMsgCouldNotBeSaved));
    put_text(get_message(kMsgPressSpace));
    wait_for_space();
    fatal_exit(kExitHighscoresUnsaved);
}

// The sysop learns which file of the level was looked for where, and why it
// could not be read.
void report_missing_level(const LevelFileProblem& why) {
    std::string directory = working_directory();
    if (why.absent) {
        report_to_sysop("level %d is missing: no %s (nor SCREENS/SCREEN.%d) in %s",
                        static_cast<int>(this_run.level), why.path.c_str(),
                        static_cast<int>(this_run.level), directory.c_str());
    } else {
        report_to_sysop("level %d cannot be read: %s in %s: %s", static_cast<int>(this_run.level),
                        why.path.c_str(), directory.c_str(), std::strerror(why.error));
    }
}

// A save failed. When the caller went while it waited for the lock, that
// end began first and is carried out; otherwise the player learns it.
[[noreturn]] void fail_save() {
    if (claimed_end() >= 0) serve_requested_end();
    report_unsaved_highscores();
}

void save_or_report() {
    if (!save_highscores()) fail_save();
}

// A level that the solving push has solved and the game has not recorded
// yet. It is marked before the push is drawn, since drawing may find the
// line gone and end the run; every end keeps it first.
struct PlayProgress {
    bool solved_unrecorded = false;
} progress;

void note_level_solved() { progress.solved_unrecorded = true; }

// The move a play key asks for, 0 for other keys.
int16_t direction_of_key(uint16_t key) {
    switch (key) {
        case '8': return kUp;
        case '2': return kDown;
        case '4': return kLeft;
        case '6': return kRight;
    }
    return 0;
}

// The solved level goes into the player's entry and, at once, into the file.
// false when the file was not written.
bool keep_solved_level() {
    if (!progress.solved_unrecorded) return true;
    progress.solved_unrecorded = false;
    HighscoreEntry& entry = highscores.entries[highscores.player_index];
    entry.level = this_run.level;
    entry.steps = this_run.steps;
    ++this_run.level;
    rank_table();
    return save_highscores() != 0;
}


// Title menu: true to play, false to leave without playing.
bool run_title_menu() {
    this_run.quit = 0;
    while (!this_run.quit) {
        // The leader as the other nodes have left the list.
        refresh_highscores();
        show_title();
        switch (wait_key()) {
        case '1':
            this_run.quit = 1;
            break;
        case '2':
            if (ask_yes_no(kMsgAskRestartAtOne) == 1) {
                this_run.level = 1;
                this_run.entry_level = 1;
                this_run.steps = 0;
                this_run.quit = 1;
            }
            break;
        case 'I':
            show_instructions();
            break;
        case 'X':
            return false;
        default:
            break;
        }
    }
    return true;
}

// The solved level goes into the player's entry and, at once, into the
// file: a hang-up or a missing level afterwards must not take it away.
void record_solved_level() {
    if (!keep_solved_level()) fail_save();
}

void undo_last_move() {
    std::memcpy(pre_move_snapshot, undo_copy, kBoardCells);
    std::memcpy(undo_copy, board.play, kBoardCells);
    std::memcpy(board.play, pre_move_snapshot, kBoardCells);
    redraw_play_screen();
}

// How the play loop ended.
enum class PlayEnd {
    stopped,   // the player left, or the time is up
    complete,  // no level is left; the game is complete and already saved
};

PlayEnd run_play_loop() {
    this_run.quit = 0;
    if (!start_level()) return PlayEnd::complete;
    redraw_play_screen();
    while (!this_run.quit) {
        std::memcpy(pre_move_snapshot, board.play, kBoardCells);
        uint16_t key = wait_key();
        // A move's rules run before anything is drawn (the note's clearing
        // included): drawing may find the line gone and end the run, and a
        // push that solved the level must be kept by that end.
        MoveOutcome move{};
        if (int16_t direction = direction_of_key(key)) {
            move = begin_move(direction);
            if (move.result == kSolved) note_level_solved();
        }
        show_note("");
        int16_t result = 0;
        switch (key) {
        case '8':
        case '2':
        case '4':
        case '6': result = finish_move(move); break;
        case 'H':
            refresh_highscores();
            rank_table();
            show_highscores();
            redraw_play_screen();
            break;
        case 'I':
            show_instructions();
            redraw_play_screen();
            break;
        case 'R':
            if (ask_yes_no(kMsgAskRestartLevel) == 1 && !start_level()) return PlayEnd::complete;
            redraw_play_screen();
            break;
        case kCtrlR:
            // The cure for a screen garbled on the line starts from known
            // colours, not from what the cache last sent.
            reset_colors();
            redraw_play_screen();
            break;
        case 'U':
            undo_last_move();
            break;
        case 'X':
            if (ask_yes_no(kMsgAskQuit) == 1)
                this_run.quit = 1;
            else
                redraw_play_screen();
            break;
        case kTimeUpKey:
            // A typed byte 255 arrives without the quit flag and means nothing.
            if (this_run.quit) show_ok_box_for(kMsgTimeIsUp, kTimeOutBoxSeconds);
            break;
        default:
            show_note(get_message(kMsgUnknownKey));
            break;
        }

        switch (result) {
        case kMoved:
            count_step();
            std::memcpy(undo_copy, pre_move_snapshot, kBoardCells);
            break;
        case kBlocked:
            count_step();
            show_note(get_message(kMsgBoing));
            break;
        case kSolved:
            // Recorded before the box waits for its key: a caller who hangs
            // up on the congratulation keeps the level. The solving push is
            // sent first, as the save may wait for another node's lock.
            flush_output();
            record_solved_level();
            show_ok_box(kMsgLevelSolved);
            if (!start_level()) return PlayEnd::complete;
            redraw_play_screen();
            break;
        default:
            break;
        }
        show_steps();
    }
    return PlayEnd::stopped;
}

}  // namespace

void keep_work_at_end() { (void)keep_solved_level(); }

bool caller_gone() {
    if (keeping_work()) return false;
    if (end_requested()) return true;
    if (carrier_present()) return false;
    (void)claim_end(kExitHungUp);
    return true;
}

int16_t run_game() {
    check_highscores_savable();
    hand_ends_to_main_thread();
    clear_screen();
    if (!load_highscores()) {
        put_text(get_message(kMsgHighscoresMissing));
        put_text(get_message(kMsgPressSpace));
        wait_for_space();
        new_highscore_table();
    }

    if (!run_title_menu()) return 0;
    if (run_play_loop() == PlayEnd::complete) return 0;

    if (this_run.level > this_run.entry_level) save_or_report();
    return 0;
}

int16_t start_level() {
    LevelFileProblem missing;
    if (load_level(this_run.level, board, &missing)) {
        std::memcpy(undo_copy, board.play, kBoardCells);
        set_board_origin();
        return 1;
    }
    if (this_run.level > kLastInstalledLevel) {
        clear_screen();
        show_ok_box(kMsgAllLevelsSolved);
        mark_player_finished();
        // The solved levels are already in the file; a failure here only
        // leaves the entry under the plain name.
        (void)save_highscores();
        return 0;
    }
    report_missing_level(missing);
    clear_screen();
    put_text(get_message(kMsgLevelMissing));
    put_text(get_message(kMsgPressSpace));
    wait_for_space();
    fatal_exit(kExitLevelMissing);
}
