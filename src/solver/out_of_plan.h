// Boxes that stand where they spoil the packing plan: a feature of the
// feature-space search. With the first `p` goals of the plan filled, a box
// is out of plan where it can no longer be pushed onto any goal still to
// fill (the filled ones in its way), or where it alone shuts the goal to
// fill next off from every cell a box could come from.
#pragma once

#include <cstdint>
#include <vector>

#include "solver/search_level.h"

namespace solver_detail {

struct PlanAreas {
    // Row masks per count of goals packed: [p * kSide + y], the cells where
    // a box is out of plan once the first p goals of the plan are filled.
    std::vector<uint32_t> bad;
};

// Works the areas out for the goals in `order` (packing order, first to
// fill first) over the floor the worker can walk (`rows`).
PlanAreas plan_areas(const SearchLevel& lv, const std::vector<int>& order, const uint32_t* rows);

// The boxes (`box_rows`) out of plan with `packed` goals of the plan filled.
inline int out_of_plan(const PlanAreas& areas, int packed, const uint32_t* box_rows, int first_row,
                       int last_row) {
    const uint32_t* bad = &areas.bad[size_t(packed) * size_t(kSide)];
    int n = 0;
    for (int y = first_row; y <= last_row; ++y) n += __builtin_popcount(box_rows[y] & bad[y]);
    return n;
}

}  // namespace solver_detail
