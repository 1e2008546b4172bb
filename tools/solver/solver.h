// A push-optimal solver for a Board: A* over box positions with the worker
// reduced to the region it can walk to. Used by the level tools, the tests
// and the benchmark; the game itself never calls it.
#pragma once

#include <cstdint>
#include <string>

#include "puzzle/board.h"

struct SolveLimits {
    uint64_t max_nodes = 20'000'000;  // states expanded before giving up
    double max_seconds = 60.0;        // wall-clock cap; 0 means none
};

enum class SolveStatus {
    solved,      // lurd holds a push-optimal solution, verified by replay
    unsolvable,  // the whole search space was exhausted
    unknown,     // a limit was reached first
    invalid,     // the board is not a level the solver takes (see note)
};

struct SolveResult {
    SolveStatus status = SolveStatus::unknown;
    std::string lurd;     // lower case a step, upper case a push
    int pushes = 0;       // optimal: no solution has fewer
    int moves = 0;        // steps and pushes of this solution
    int box_changes = 0;  // times the worker turns from one box to another
    uint64_t nodes = 0;   // states expanded
    double seconds = 0.0;
    std::string note;  // why a board is invalid
};

// Solves the level as it stands in `start` (a Board as load_level leaves it).
SolveResult solve_board(const Board& start, const SolveLimits& limits = {});

// Replays `lurd` from `start` through the game's move rules. True when every
// lower-case letter is a plain step, every upper-case one a push, and the last
// letter, and no earlier one, solves the level.
bool replay_solves(const Board& start, const std::string& lurd);

// Metrics of a solution replayed from `start`: pushes, moves, box changes.
struct SolutionFigures {
    int pushes = 0, moves = 0, box_changes = 0;
};
SolutionFigures solution_figures(const Board& start, const std::string& lurd);

const char* status_name(SolveStatus status);
