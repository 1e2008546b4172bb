// The stages of the search for any solution. Each is a search of its own
// over the prepared level; the solver runs them one after another, each
// within its share of the time cap, until one answers.
#pragma once

#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

#include "search_level.h"
#include "solver.h"

namespace solver_detail {

struct StageOutcome {
    // solved: `pushes` solve the level; unsolvable only when every state
    // was searched; unknown when a limit came first.
    SolveStatus status = SolveStatus::unknown;
    std::vector<std::pair<int, int>> pushes;  // the cell a box left, the direction
    uint64_t nodes = 0;                       // states expanded
    size_t peak_bytes = 0;
    bool out_of_memory = false;  // the memory bound ended it
};

}  // namespace solver_detail
