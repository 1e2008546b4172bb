// How a push changes the worker's region, told from the region before it.
#pragma once

#include <algorithm>
#include <cstdint>

#include "solver/scratch.h"
#include "solver/search_level.h"

namespace solver_detail {

inline bool in_rows(const uint32_t* rows, int c) { return (rows[c / kSide] >> (c % kSide)) & 1u; }

// The 8 cells around a cell in ring order, each a side neighbour of the next.
inline constexpr int kRing[8] = {-kSide, -kSide + 1, 1, kSide + 1, kSide, kSide - 1, -1, -kSide - 1};

// The smallest cell of the worker's region after the box on `from` went one
// cell in direction `d`, told from the region before the push (`region`,
// smallest cell `region_min`) where that is sure; -2 when only the box's
// new cell may split the region, -1 when other cases need a flood. `scratch` holds the boxes after the push. The worker now stands
// on `from`; the region only grows past it when a side neighbour of `from`
// is open floor outside the old region, and only splits when the box's new
// cell was in the region and its open neighbours do not all join up around
// it without it.
inline int region_after_push(const SearchLevel& lv, const Scratch& scratch, const uint32_t* region,
                      int region_min, int from, int d) {
    int side = d < 2 ? 1 : kSide;
    for (int c : {from - side, from + side}) {
        if (!lv.wall[c] && !scratch.box(c) && !in_rows(region, c)) return -1;
    }
    int to = from + kOffset[d];
    if (in_rows(region, to)) {
        if (to == region_min) return -1;
        unsigned open = 0;
        for (int k = 0; k < 8; ++k) {
            int c = to + kRing[k];
            if (!lv.wall[c] && !scratch.box(c)) open |= 1u << k;
        }
        if (open != 0xFF) {
            // Count the runs of open ring cells that hold a side neighbour.
            int start = __builtin_ctz(~open & 0xFF), runs = 0;
            bool in_run = false, counted = false;
            for (int i = 1; i <= 8; ++i) {
                int k = (start + i) % 8;
                if (!((open >> k) & 1u)) {
                    in_run = false;
                    continue;
                }
                if (!in_run) counted = false;
                in_run = true;
                if (k % 2 == 0 && !counted) {
                    counted = true;
                    ++runs;
                }
            }
            if (runs > 1) return -2;
        }
    }
    return std::min(region_min, from);
}

}  // namespace solver_detail
