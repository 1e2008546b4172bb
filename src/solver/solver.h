// The level solver. Give it a Board (as load_level or read_level_rows leave
// it) and limits; it answers solved (with a solution, checked by replaying
// it through the game's move rules), unsolvable (every state searched), or
// unknown (the time cap, the node cap or the memory bound came first; the
// memory bound is an answer, never a failed allocation), or invalid for a
// board that is no level. solve_board finds the fewest pushes; find_solution
// any solution. It uses nothing of the game but the puzzle, holds no state
// between calls, and is for the tools, tests and benchmarks only.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "puzzle/board.h"

// The memory bound of searches that run at once: what they hold together.
struct MemoryShare {
    std::atomic<size_t> held{0};
    std::atomic<size_t> peak{0};  // the most they held at once
};

struct SolveLimits {
    uint64_t max_nodes = UINT64_MAX;        // states expanded before giving up
    double max_seconds = 60.0;              // wall-clock cap; 0 means none
    size_t max_bytes = size_t(2) << 30;     // the search's tables, at most
    // Raised by another search of the same level that has answered: this
    // one ends at its next look at the clock, with unknown.
    const std::atomic<bool>* stop = nullptr;
    // Shared by searches that run at once: max_bytes then bounds the sum of
    // their tables, each growing into what the others leave.
    MemoryShare* share = nullptr;
    size_t own_max_bytes = 0;  // beside others, the most this one may hold (0: no cap)
    // Beside others, this one grows only while they all hold together at
    // most this much (0: max_bytes), which leaves the rest of the bound to
    // searches without such a cap.
    size_t shared_max_bytes = 0;
};

enum class SolveStatus {
    solved,      // lurd holds a solution, verified by replay
    unsolvable,  // the whole search space was exhausted
    unknown,     // a limit (time, nodes, memory) was reached first
    invalid,     // the board is not a level the solver takes (see note)
};

struct SolveResult {
    SolveStatus status = SolveStatus::unknown;
    std::string lurd;     // lower case a step, upper case a push
    int pushes = 0;       // from solve_board: no solution has fewer
    int moves = 0;        // steps and pushes of this solution
    int box_changes = 0;  // times the worker turns from one box to another
    uint64_t nodes = 0;   // states expanded
    size_t peak_bytes = 0;  // the most the search's tables held at once
    double seconds = 0.0;
    std::string note;  // why a board is invalid, or which limit ended the search
    // Each stage that ran: its name, its answer, what it expanded and held,
    // whether the memory bound ended it, and the deadlocks it learned.
    struct Stage {
        std::string name;
        SolveStatus status = SolveStatus::unknown;
        uint64_t nodes = 0;
        size_t peak_bytes = 0;
        bool out_of_memory = false;
        double seconds = 0.0;
        double started = 0.0;    // a reserve stage: when it began, into the search
        uint64_t patterns = 0;   // deadlock patterns learned
        uint64_t dead_found = 0;  // positions its deadlock tables found lost
        uint64_t corral_searches = 0;  // corrals searched to prove them lost
        uint64_t corrals_lost = 0;     // positions lost by a corral so proven
    };
    std::vector<Stage> stages;
};

// Solves the level as it stands in `start` (a Board as load_level leaves it)
// with the fewest pushes.
SolveResult solve_board(const Board& start, const SolveLimits& limits = {});

// Looks for any solution of `start`, however many pushes it takes: the proof
// that a level can be solved. Within the limits the answer is solved (with
// its moves), unsolvable, or unknown when a limit came first; reaching the
// memory bound is an answer too, never a failed allocation.
SolveResult find_solution(const Board& start, const SolveLimits& limits = {});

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
