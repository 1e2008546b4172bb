// Boxes that stand where they spoil the packing plan: a feature of the
// feature-space search. With the first goals of each goal area's plan
// filled, a box is out of plan where it can no longer be pushed onto any
// goal still to fill (the filled ones in its way, the worker walking round
// it), or where it alone shuts the next goal of an area off from every
// cell a box could come from.
#pragma once

#include <algorithm>
#include <cstdint>
#include <vector>

#include "solver/search_level.h"

namespace solver_detail {

struct PlanAreas {
    // Per area and count p of its goals packed, row masks at
    // [(first[area] + p) * kSide + y]: the cells from which a box can still
    // reach a goal of the area left to fill, and the cells where a box
    // alone shuts off the area's next goal.
    std::vector<size_t> first;
    std::vector<uint32_t> reach, shut;
    uint32_t playable[kSide] = {};
};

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

// Works the areas out for the goals of each area in plan order (first to
// fill first) over the floor the worker can walk (`rows`).
PlanAreas plan_areas(const SearchLevel& lv, const std::vector<std::vector<int>>& area_orders,
                     const uint32_t* rows);

// The boxes (`box_rows`) out of plan with `packed[a]` goals of area a
// filled to plan; `filled_rows` the goals those fill.
int out_of_plan(const PlanAreas& areas, const int* packed, const uint32_t* box_rows,
                const uint32_t* filled_rows, int first_row, int last_row);

}  // namespace solver_detail
