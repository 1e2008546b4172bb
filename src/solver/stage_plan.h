// The stages by name and the plan of the search for any solution.
#pragma once

#include <vector>

#include "solver/stages.h"

namespace solver_detail {

struct StageInfo {
    const char* name;
    StageOutcome (*run)(const SearchLevel&, const SolveLimits&);
    // Beside other stages, the most of the shared memory bound it may hold,
    // and the most of it they may hold together when it grows.
    double memory_part = 1.0;
    double shared_part = 1.0;
    bool corral_proofs = true;  // its deadlock tables search corrals too
    // Beside others, the seconds it waits before it starts: a stage that
    // proves only harder levels leaves the cores to the others while they
    // prove the easy ones at once.
    double delay = 0.0;
};

// One step of the plan: one stage, or several run at once on threads of
// their own, each with the step's whole time and an equal part of the
// memory bound, until one of them answers.
struct PlannedStage {
    std::vector<const StageInfo*> stages;
    double share;  // of the time cap; the last step has what is left
    // Started one at a time, in this order, each on the thread of a stage
    // that ended on its part of the memory bound, with the time left.
    std::vector<const StageInfo*> reserve = {};
};

// The stage of that name; none for a name no stage has.
const StageInfo* stage_named(const char* name);

// KISTRON_SOLVER_STAGES, "name[+name...][/name[+name...]][:share],...",
// replaces the default plan, so that a stage can be measured alone, in
// another order or beside others ("+" runs them at once, those after "/"
// are the step's reserve); the default plan and a line on standard error
// when it names no stage or holds a bad share.
std::vector<PlannedStage> stage_plan();

}  // namespace solver_detail
