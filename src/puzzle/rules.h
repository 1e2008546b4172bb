// The rules of a single move: where the worker goes, whether a box is pushed,
// and when a level counts as solved. The game (try_move) and the solver's
// replay both go through here, so they can never disagree. No drawing here:
// the game draws what a move changed.
#pragma once

#include <cstdint>

#include "puzzle/board.h"

// Direction codes.
inline constexpr int16_t kUp = 1;
inline constexpr int16_t kDown = 2;
inline constexpr int16_t kLeft = 3;
inline constexpr int16_t kRight = 4;

// The direction of a move letter of a LURD solution ("u", "d", "l", "r",
// upper case for a push), 0 for any other character.
int16_t direction_of_letter(char c);
// The letter of a move in `direction`, upper case for a push.
char letter_of_move(int16_t direction, bool push);

// Results of a move.
inline constexpr int16_t kMoved = 1;
inline constexpr int16_t kBlocked = 2;
inline constexpr int16_t kSolved = 3;

struct MoveOutcome {
    int16_t result = kBlocked;
    bool pushed = false;
    int16_t from_x = 0, from_y = 0;  // the worker's old cell
    int16_t to_x = 0, to_y = 0;      // the worker's new cell
    int16_t box_x = 0, box_y = 0;    // where a pushed box now stands
};

// Applies one move to the play layer. On kMoved and kSolved the play layer
// holds the worker on its new cell (and the pushed box); worker_x/worker_y
// are left for the caller, which updates them only after drawing. kSolved
// only ever follows a push. On kBlocked nothing changes.
MoveOutcome apply_move(Board& b, int16_t direction);

// True when no goal is open or no box stands off a goal.
bool board_solved(const Board& b);
