// The solver's entry points: the level prepared once, the stages of the plan
// run one after another within the caps, the solution checked by replay.
#include "solver/solver.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <random>
#include <thread>
#include <utility>
#include <vector>

#include "solver/deadlock_table.h"
#include "solver/search_level.h"
#include "solver/stage_plan.h"
#include "solver/stages.h"

using namespace solver_detail;

namespace {

using Clock = std::chrono::steady_clock;

// What the deadlock tables have learned and found so far.
struct TableFigures {
    uint64_t patterns = 0, dead = 0, corral_searches = 0, corrals_lost = 0;
};
TableFigures table_figures(const DeadlockTable& learned) {
    const DeadlockStats& d = learned.stats();
    return {learned.patterns(), d.by_lone_box + d.by_pattern + d.by_search + d.by_corral,
            d.corral_searches, d.by_corral};
}

// What one stage did, for the result's figures; `before` holds what the
// deadlock tables had learned and found before it.
SolveResult::Stage figures_of(const StageInfo& stage, const StageOutcome& out,
                              const DeadlockTable& learned, Clock::time_point started,
                              TableFigures before = {}) {
    SolveResult::Stage f;
    f.name = stage.name;
    f.status = out.status;
    f.nodes = out.nodes;
    f.peak_bytes = out.peak_bytes;
    f.out_of_memory = out.out_of_memory;
    f.seconds = std::chrono::duration<double>(Clock::now() - started).count();
    TableFigures now = table_figures(learned);
    f.patterns = now.patterns - before.patterns;
    f.dead_found = now.dead - before.dead;
    f.corral_searches = now.corral_searches - before.corral_searches;
    f.corrals_lost = now.corrals_lost - before.corrals_lost;
    return f;
}

// The limits of `stage` beside others: the shared bound, its own part of
// it, and the time the step has left.
SolveLimits limits_beside(const SolveLimits& limits, const StageInfo& stage, double seconds,
                          const std::atomic<bool>* stop, MemoryShare* share) {
    SolveLimits within = limits;
    within.max_seconds = seconds;
    within.stop = stop;
    within.share = share;
    if (limits.max_bytes > 0 && stage.memory_part < 1.0) {
        within.own_max_bytes = size_t(double(limits.max_bytes) * stage.memory_part);
    }
    if (limits.max_bytes > 0 && stage.shared_part < 1.0) {
        within.shared_max_bytes = size_t(double(limits.max_bytes) * stage.shared_part);
    }
    return within;
}

// Runs the stages of one step of the plan within `limits`: one on this
// thread, several at once on threads of their own. Each of several works
// on its own copy of the level with deadlock tables of its own, which
// trade the patterns they learn, and all share the memory bound; the first
// to answer (solved or unsolvable) stops the others. A thread whose stage
// ended on its part of the memory bound, the others having freed or held
// the rest, starts the step's next reserve stage in its place with the
// time left, so that no core idles while others search. The outcome is the
// answer, else unknown, out of memory only when every thread's last stage
// ended on the memory bound.
StageOutcome run_step(const SearchLevel& level, const PlannedStage& step, const SolveLimits& limits,
                      std::vector<SolveResult::Stage>& figures) {
    size_t n = step.stages.size();
    if (n == 1 && step.reserve.empty()) {
        auto started = Clock::now();
        TableFigures before = table_figures(*level.learned);
        if (!step.stages[0]->corral_proofs) level.learned->set_corral_proofs(false);
        StageOutcome out = step.stages[0]->run(level, limits);
        figures.push_back(figures_of(*step.stages[0], out, *level.learned, started, before));
        return out;
    }
    auto step_started = Clock::now();
    std::atomic<bool> stop{false};
    MemoryShare share;
    PatternExchange patterns;  // what one stage's deadlock tables learn, the others take
    // Under first_lock: the threads still running, the next reserve stage,
    // each thread's last outcome, the figures of every stage that ran (the
    // first n, then the reserves in the order they started) and the answer.
    std::mutex first_lock;
    size_t running = n, next_reserve = 0;
    std::condition_variable finished;
    std::vector<StageOutcome> last(n);
    std::vector<SolveResult::Stage> mine(n + step.reserve.size());
    StageOutcome answer;
    bool answered = false;
    std::condition_variable freed;  // a stage ended and gave its memory back
    auto time_left = [&] {
        if (limits.max_seconds <= 0) return true;
        double spent = std::chrono::duration<double>(Clock::now() - step_started).count();
        return limits.max_seconds - spent > 0.1 * limits.max_seconds;
    };
    auto room_for = [&](const StageInfo& stage) {
        if (limits.max_bytes == 0) return true;
        double cap = double(limits.max_bytes) * std::min(stage.shared_part, 1.0);
        return double(share.held.load()) + double(limits.max_bytes) / 20 <= cap;
    };
    std::vector<std::thread> threads;
    for (size_t k = 0; k < n; ++k) {
        threads.emplace_back([&, k] {
            const StageInfo* stage = step.stages[k];
            size_t slot = k;
            if (stage->delay > 0) {
                std::unique_lock<std::mutex> hold(first_lock);
                auto until = step_started + std::chrono::duration_cast<Clock::duration>(
                                                std::chrono::duration<double>(stage->delay));
                freed.wait_until(hold, until, [&] { return stop.load(); });
                if (stop) {
                    mine[k].name = stage->name;  // it never ran
                    --running;
                    finished.notify_one();
                    return;
                }
            }
            for (;;) {
                auto started = Clock::now();
                double since = std::chrono::duration<double>(started - step_started).count();
                double seconds = limits.max_seconds;
                if (seconds > 0) seconds = std::max(seconds - since, 0.001);
                auto own = std::make_unique<SearchLevel>(level);
                auto learned = std::make_unique<DeadlockTable>(*own);
                learned->share_with(&patterns);
                learned->set_corral_proofs(stage->corral_proofs);
                own->learned = learned.get();
                SolveLimits within = limits_beside(limits, *stage, seconds, &stop, &share);
                StageOutcome out = stage->run(*own, within);
                SolveResult::Stage f = figures_of(*stage, out, *learned, started);
                if (slot >= n) f.started = since;  // a reserve stage
                std::unique_lock<std::mutex> hold(first_lock);
                mine[slot] = f;
                freed.notify_all();
                if (out.status != SolveStatus::unknown && !answered) {
                    answered = true;
                    stop = true;
                    answer = std::move(out);
                }
                if (!answered) last[k] = std::move(out);
                // Another stage in its place only after the memory bound,
                // with a tenth of the cap left at least, once the others
                // leave it a twentieth of the bound to grow in.
                stage = nullptr;
                while (!answered && last[k].out_of_memory && !stop &&
                       next_reserve < step.reserve.size() && time_left()) {
                    if (room_for(*step.reserve[next_reserve])) {
                        slot = n + next_reserve;
                        stage = step.reserve[next_reserve++];
                        break;
                    }
                    freed.wait_for(hold, std::chrono::milliseconds(20));
                }
                if (!stage) {
                    --running;
                    finished.notify_one();
                    return;
                }
            }
        });
    }
    {
        // This thread passes on a stop from its own caller.
        std::unique_lock<std::mutex> hold(first_lock);
        while (running > 0) {
            if (limits.stop && limits.stop->load(std::memory_order_relaxed)) stop = true;
            finished.wait_for(hold, std::chrono::milliseconds(5));
        }
    }
    for (std::thread& t : threads) t.join();
    mine.resize(n + next_reserve);
    figures.insert(figures.end(), mine.begin(), mine.end());
    StageOutcome out;
    out.out_of_memory = !answered;
    for (const SolveResult::Stage& f : mine) out.nodes += f.nodes;
    for (const StageOutcome& o : last) out.out_of_memory = out.out_of_memory && o.out_of_memory;
    // The most the stages held together, the deadlock tables' peaks within a
    // call on top (those grow within the room they are given).
    out.peak_bytes = share.peak;
    if (answered) {
        out.status = answer.status;
        out.pushes = std::move(answer.pushes);
    }
    return out;
}

SolveResult solve(const Board& start, const SolveLimits& limits, Mode mode) {
    auto started = Clock::now();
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
    learned->set_corral_proofs(mode == Mode::any);
    level->learned = learned.get();

    std::vector<PlannedStage> plan =
        mode == Mode::optimal ? std::vector<PlannedStage>{{{stage_named("optimal")}, 1.0}}
                              : stage_plan();
    StageOutcome outcome;
    bool out_of_memory = false;
    for (size_t k = 0; k < plan.size(); ++k) {
        SolveLimits within = limits;
        bool last = k + 1 == plan.size();
        if (limits.max_seconds > 0) {
            std::chrono::duration<double> spent = Clock::now() - started;
            double left = limits.max_seconds - spent.count();
            if (left <= 0) break;
            within.max_seconds = last ? left : std::min(left, plan[k].share * limits.max_seconds);
        } else if (!last) {
            within.max_seconds = plan[k].share * 10;  // without a cap, a short first look
        }
        outcome = run_step(*level, plan[k], within, result.stages);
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
