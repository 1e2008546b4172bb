// The stages by name and the plan of the search for any solution.
#pragma once

#include <vector>

#include "solver/stages.h"

namespace solver_detail {

struct StageInfo {
    const char* name;
    StageOutcome (*run)(const SearchLevel&, const SolveLimits&);
};

struct PlannedStage {
    const StageInfo* stage;
    double share;  // of the time cap; the last stage has what is left
};

// The stage of that name; none for a name no stage has.
const StageInfo* stage_named(const char* name);

// KISTRON_SOLVER_STAGES, "name[:share],...", replaces the default plan, so
// that a stage can be measured alone or in another order; the default plan
// and a line on standard error when it names no stage or holds a bad share.
std::vector<PlannedStage> stage_plan();

}  // namespace solver_detail
