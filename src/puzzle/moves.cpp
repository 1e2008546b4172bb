#include "puzzle/moves.h"

#include "puzzle/board.h"
#include "puzzle/rules.h"
#include "screens/game_screen.h"

int16_t try_move(int16_t direction) {
    MoveOutcome move = apply_move(board, direction);
    if (move.result == kBlocked) return kBlocked;

    draw_cell(move.from_x, move.from_y, board.floor[cell_index(move.from_x, move.from_y)]);
    draw_cell(move.to_x, move.to_y, board.floor[cell_index(move.to_x, move.to_y)]);
    if (move.pushed) {
        draw_cell(move.box_x, move.box_y, kBox);
        // The next level replaces everything, so the worker is not drawn and
        // keeps naming its old cell.
        if (move.result == kSolved) return kSolved;
    }
    draw_cell(move.to_x, move.to_y, kWorker);
    board.worker_x = move.to_x;
    board.worker_y = move.to_y;
    return kMoved;
}

int16_t level_solved() { return board_solved(board); }
