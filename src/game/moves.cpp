#include "game/moves.h"

#include "puzzle/board.h"
#include "run/run_state.h"
#include "screens/game_screen.h"

MoveOutcome begin_move(int16_t direction) { return apply_move(board, direction); }

int16_t finish_move(const MoveOutcome& move) {
    if (move.result == kBlocked) return kBlocked;
    draw_move(move);
    // The next level replaces everything, so after the solving push the
    // worker keeps naming its old cell.
    if (move.result == kSolved) return kSolved;
    board.worker_x = move.to_x;
    board.worker_y = move.to_y;
    return kMoved;
}

int16_t try_move(int16_t direction) { return finish_move(begin_move(direction)); }

int16_t level_solved() { return board_solved(board) ? 1 : 0; }
