// The stages of the search for any solution. Each is a search of its own
// over the prepared level; the solver runs them one after another, each
// within its share of the time cap, until one answers.
#pragma once

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "solver/search_level.h"
#include "solver/solver.h"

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

// Whether a search begun at `started` must end now, asked before its
// `count`-th expansion: told to stop because another search of the level
// has answered (looked at every time, it costs a load), or past its time
// cap (the clock read when `count` & `mask` is 0).
inline bool past_limits(const SolveLimits& limits, std::chrono::steady_clock::time_point started,
                        uint64_t count = 0, uint64_t mask = 0) {
    if (limits.stop && limits.stop->load(std::memory_order_relaxed)) return true;
    if (limits.max_seconds <= 0 || (count & mask) != 0) return false;
    std::chrono::duration<double> spent = std::chrono::steady_clock::now() - started;
    return spent.count() > limits.max_seconds;
}

// A search's part of its memory bound. Alone it may hold up to max_bytes;
// beside others (limits.share) up to what they leave of it, each growth
// claimed before it is made, so that together they never pass the bound.
class MemoryClaim {
public:
    explicit MemoryClaim(const SolveLimits& limits) : limits_(limits) {}
    ~MemoryClaim() {
        if (limits_.share) limits_.share->held -= mine_;
    }
    MemoryClaim(const MemoryClaim&) = delete;
    MemoryClaim& operator=(const MemoryClaim&) = delete;

    // Whether the search may hold `total` bytes; then they are its claim
    // until the next claim or hold.
    bool claim(size_t total) {
        if (limits_.own_max_bytes > 0 && total > limits_.own_max_bytes) return false;
        if (limits_.max_bytes == 0) return true;
        if (!limits_.share) return total <= limits_.max_bytes;
        size_t cap = limits_.max_bytes;
        if (limits_.shared_max_bytes > 0) cap = std::min(cap, limits_.shared_max_bytes);
        size_t held = limits_.share->held.load(), others = 0;
        for (;;) {
            others = held - mine_;
            if (others + total > cap) return false;
            if (limits_.share->held.compare_exchange_weak(held, others + total)) break;
        }
        mine_ = total;
        raise_peak(others + total);
        return true;
    }
    // What the search holds now, grown or shrunk without a claim.
    void hold(size_t now) {
        if (limits_.share) {
            // One addition of the difference (wrapping when it shrinks), so
            // that no other search sees both figures at once.
            size_t change = now - mine_;
            raise_peak(limits_.share->held.fetch_add(change) + change);
        }
        mine_ = now;
    }
    // Claims `extra` bytes more than the claim holds now.
    bool claim_more(size_t extra) { return claim(mine_ + extra); }
    // The bound less what the others hold (0: no bound).
    size_t bound() const {
        if (!limits_.share || limits_.max_bytes == 0) return limits_.max_bytes;
        size_t cap = limits_.max_bytes;
        if (limits_.shared_max_bytes > 0) cap = std::min(cap, limits_.shared_max_bytes);
        size_t others = limits_.share->held.load() - mine_;
        return others < cap ? cap - others : 1;
    }

private:
    void raise_peak(size_t held) {
        size_t peak = limits_.share->peak.load();
        while (held > peak && !limits_.share->peak.compare_exchange_weak(peak, held)) {
        }
    }

    const SolveLimits& limits_;
    size_t mine_ = 0;
};

// An entry of a best-first stage's open list, a heap.
struct OpenEntry {
    int f, g;
    uint32_t node;
    bool operator<(const OpenEntry& o) const {
        // Lowest f first; among equals the deepest, which reaches a goal sooner.
        if (f != o.f) return f > o.f;
        return g < o.g;
    }
};

// Forwards by pushes (search.cpp): push-optimal A*, and the weighted search
// with macros that is repeated without them when they left states out.
StageOutcome optimal_stage(const SearchLevel& lv, const SolveLimits& limits);
StageOutcome greedy_stage(const SearchLevel& lv, const SolveLimits& limits);

// How the search by pulls orders its states: `weight` times the bound plus
// the pulls so far, ties to the deepest state or, `shuffled`, in the order
// of their hashes. Searches that differ only in these go very different
// ways and prove different levels.
struct PullSettings {
    int weight = 20;
    bool shuffled = false;
};

// Backwards by pulls from every solved position to the start, alone or
// meeting a search forwards by pushes, which asks the level's learned
// deadlocks (reverse_search.cpp).
StageOutcome pull_stage(const SearchLevel& lv, const SolveLimits& limits, PullSettings settings);
StageOutcome meet_stage(const SearchLevel& lv, const SolveLimits& limits, PullSettings settings);

// How the feature-space search files and orders its states; the defaults
// are the search as it is usually run. Variants that differ in these go
// different ways through the same space, as the searches by pulls do.
struct FeatureSettings {
    unsigned features = 0x1F;  // bit k: feature k files states and advises moves
    int unadvised = 1;         // what a move no advisor picked weighs
    int bound_weight = 0;      // a state is ordered by its weight plus this times its bound
    bool shuffled = false;     // ties (and a state's moves of equal weight) by hash, not bound
    bool check_all = false;    // every move found asks the learned deadlocks, not only the advised
    bool explorer = false;     // an advisor more: the move that opens the most floor to the worker
    bool hotspots = false;     // an advisor more: the move that takes a box out of others' way
};

StageOutcome feature_stage(const SearchLevel&, const SolveLimits&,
                           FeatureSettings settings = {});  // feature_search.cpp

// The pushes of a stage's solution as steps and pushes, the worker walking
// the shortest way to each push (replay.cpp).
std::string spell_out(const SearchLevel& lv, const std::vector<std::pair<int, int>>& pushes);

}  // namespace solver_detail
