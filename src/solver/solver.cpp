// The solver's entry points: the level prepared once, the stages of the plan
// run one after another within the caps, the solution checked by replay.
#include "solver/solver.h"

#include <algorithm>
#include <chrono>
#include <memory>
#include <random>
#include <vector>

#include "solver/deadlock_table.h"
#include "solver/search_level.h"
#include "solver/stage_plan.h"
#include "solver/stages.h"

using namespace solver_detail;

namespace {

SolveResult solve(const Board& start, const SolveLimits& limits, Mode mode) {
    auto started = std::chrono::steady_clock::now();
    SolveResult result;
    auto level = std::make_unique<SearchLevel>();
    result.note = read_level(start, *level);
    if (!result.note.empty()) {
        result.status = SolveStatus::invalid;
        return result;
    }
    find_push_distances(*level);
    if (mode == Mode::any) find_goal_room(*level);
    std::mt19937_64 random(20240601);
    for (int c = 0; c < kCells; ++c) {
        level->box_key[c] = random();
        level->worker_key[c] = random();
    }
    auto learned = std::make_unique<DeadlockTable>(*level);
    level->learned = learned.get();

    std::vector<PlannedStage> plan =
        mode == Mode::optimal ? std::vector<PlannedStage>{{stage_named("optimal"), 1.0}} : stage_plan();
    StageOutcome outcome;
    bool out_of_memory = false;
    for (size_t k = 0; k < plan.size(); ++k) {
        SolveLimits within = limits;
        bool last = k + 1 == plan.size();
        if (limits.max_seconds > 0) {
            std::chrono::duration<double> spent = std::chrono::steady_clock::now() - started;
            double left = limits.max_seconds - spent.count();
            if (left <= 0) break;
            within.max_seconds = last ? left : std::min(left, plan[k].share * limits.max_seconds);
        } else if (!last) {
            within.max_seconds = plan[k].share * 10;  // without a cap, a short first look
        }
        outcome = plan[k].stage->run(*level, within);
        result.nodes += outcome.nodes;
        result.peak_bytes = std::max(result.peak_bytes, outcome.peak_bytes);
        out_of_memory = out_of_memory || outcome.out_of_memory;
        if (outcome.status != SolveStatus::unknown) break;
    }
    result.status = outcome.status;
    if (result.status == SolveStatus::unknown && out_of_memory) {
        result.note = "the memory bound was reached";
    }
    if (result.status == SolveStatus::solved) {
        result.lurd = spell_out(*level, outcome.pushes);
        if (!replay_solves(start, result.lurd)) {
            result.status = SolveStatus::invalid;
            result.note = "internal error: the solution does not replay";
        }
        SolutionFigures figures = solution_figures(start, result.lurd);
        result.pushes = figures.pushes;
        result.moves = figures.moves;
        result.box_changes = figures.box_changes;
    }
    std::chrono::duration<double> spent = std::chrono::steady_clock::now() - started;
    result.seconds = spent.count();
    return result;
}

}  // namespace

SolveResult solve_board(const Board& start, const SolveLimits& limits) {
    return solve(start, limits, Mode::optimal);
}

SolveResult find_solution(const Board& start, const SolveLimits& limits) {
    return solve(start, limits, Mode::any);
}

const char* status_name(SolveStatus status) {
    switch (status) {
        case SolveStatus::solved:
            return "solved";
        case SolveStatus::unsolvable:
            return "unsolvable";
        case SolveStatus::unknown:
            return "unknown";
        case SolveStatus::invalid:
            return "invalid";
    }
    return "?";
}
