// What a published level must be before it becomes one of the game's level
// files: small enough, one worker, as many boxes as goals, everything inside
// the walls, and proven solvable by the game's own move rules.
#pragma once

#include <string>
#include <vector>

#include "puzzle/board.h"

struct CheckedLevel {
    std::string fault;              // empty when the level is sound
    std::vector<std::string> rows;  // trimmed rows of "#$*.@+ ", trailing blanks dropped
    int width = 0, height = 0, boxes = 0;
    Board board;  // the level as the game's loader builds it from level_text
};

// The rows as the game sees them: "-" and "_" as floor, trailing blanks,
// empty rows above and below and the common indentation dropped.
std::vector<std::string> trim_rows(const std::vector<std::string>& source_rows);

// Trims the outer floor, maps "-" and "_" to floor and checks the layout.
CheckedLevel check_level(const std::vector<std::string>& source_rows);

// The level file for `rows`: one line per row. A row of all 20 cells gets no
// line end, because the game's loader ends such a row by itself and would
// read a line end after it as an empty row.
std::string level_text(const std::vector<std::string>& rows);

struct Proof {
    std::string fault;     // empty when proven
    std::string solution;  // LURD as replayed: upper case exactly for the pushes
    int pushes = 0;
    bool replayed = false;  // from the collection's solution, else the solver's
    double seconds = 0.0;
};

// Plays `lurd` (run-length packed or not, see run_length.h) move by move
// from `start` through the game's move rules. A letter's case does not
// decide whether it pushes: the board does. The solution may end early, at
// the push that solves the level.
Proof replay_solution(const Board& start, const std::string& lurd);

// Lets the solver look for any solution within `seconds` and `memory_mb`
// megabytes of search tables.
Proof prove_by_solver(const Board& start, double seconds, long memory_mb);
