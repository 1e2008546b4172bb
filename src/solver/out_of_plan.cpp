#include "solver/out_of_plan.h"

namespace solver_detail {

namespace {

// Marks in `reach` the cells from which a lone box can be pushed onto
// `targets`, the cells `blocked` says yes to (walls, boxes that stay) in
// its way and the worker taken to reach every free cell; returns how many.
template <class Blocked>
int pushable_to(const std::vector<int>& targets, Blocked blocked, std::vector<char>& reach,
                std::vector<int>& queue) {
    std::fill(reach.begin(), reach.end(), 0);
    queue.clear();
    for (int t : targets) {
        if (blocked(t) || reach[size_t(t)]) continue;
        reach[size_t(t)] = 1;
        queue.push_back(t);
    }
    for (size_t k = 0; k < queue.size(); ++k) {
        for (int d : kOffset) {
            // The box came from `from`, pushed by the worker behind it.
            int from = queue[k] - d, behind = from - d;
            if (reach[size_t(from)] || blocked(from) || blocked(behind)) continue;
            reach[size_t(from)] = 1;
            queue.push_back(from);
        }
    }
    return int(queue.size());
}

bool in(const uint32_t* rows, int c) { return (rows[c / kSide] >> (c % kSide)) & 1u; }

}  // namespace

PlanAreas plan_areas(const SearchLevel& lv, const std::vector<int>& order, const uint32_t* rows) {
    PlanAreas areas;
    size_t n = order.size();
    areas.bad.assign((n + 1) * size_t(kSide), 0);
    std::vector<char> filled(kCells, 0), any(kCells), next(kCells), without(kCells);
    std::vector<int> queue;
    for (size_t p = 0; p < n; ++p) {
        uint32_t* bad = &areas.bad[p * size_t(kSide)];
        auto blocked = [&](int c) { return lv.wall[c] || filled[size_t(c)] != 0; };
        std::vector<int> rest(order.begin() + long(p), order.end());
        pushable_to(rest, blocked, any, queue);
        for (int c = 0; c < kCells; ++c) {
            if (in(rows, c) && !filled[size_t(c)] && !any[size_t(c)]) bad[c / kSide] |= 1u << (c % kSide);
        }
        // A box that alone shuts the next goal off from every other cell a
        // box could come from: one standing on a later goal, or one that
        // cannot go there itself. Only cells beside the next goal's area
        // can shut it.
        int goal = order[p];
        int sources = pushable_to({goal}, blocked, next, queue);
        if (sources > 1) {
            for (int c = 0; c < kCells; ++c) {
                if (!in(rows, c) || filled[size_t(c)] || c == goal) continue;
                bool near = next[size_t(c)] != 0;
                for (int d : kOffset) near = near || next[size_t(c + d)] != 0;
                if (!near || (!lv.goal[c] && next[size_t(c)])) continue;
                int left = pushable_to({goal}, [&](int x) { return x == c || blocked(x); }, without, queue);
                if (left <= 1) bad[c / kSide] |= 1u << (c % kSide);
            }
        }
        filled[size_t(goal)] = 1;
    }
    return areas;
}

}  // namespace solver_detail
