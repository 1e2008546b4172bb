// Features a state is told by in the feature-space search: how far the
// packing plan has come and how many pieces the boxes cut the floor into
// (the tunnels they shut are in rooms.h, the boxes out of plan in
// out_of_plan.h).
#pragma once

#include <cstdint>
#include <vector>

#include "solver/search_level.h"

namespace solver_detail {

// The floor the worker could ever walk, boxes aside, as row masks.
void playable_rows(const SearchLevel& lv, uint32_t* rows);

// The separate areas of free floor that the boxes (`box_rows`) leave of
// the playable floor (`rows`); `flooded`, when given, is one of them
// already known (the worker's region), which is then not flooded again.
int count_regions(const SearchLevel& lv, const uint32_t* rows, const uint32_t* box_rows,
                  const uint32_t* flooded = nullptr);

// The floor the worker's region `after` (row masks) holds that `before`
// did not, the cell `left` that the moved box left aside: the explorer
// advisor's measure of a move, which lets the worker on to floor it could
// not reach, where boxes may wait to be pushed.
int opened_floor(const SearchLevel& lv, const uint32_t* before, const uint32_t* after, int left);

// Boxes that stand in the way of others: for each cell b the cells from
// which a lone box can still be pushed onto a goal with another box on b,
// the worker taken to reach every free cell. The hotspots advisor moves a
// box that keeps others from every goal to where it keeps fewer.
struct Hotspots {
    std::vector<uint32_t> reach;  // [b * kSide + y], row masks
    uint32_t base[kSide] = {};    // the same with no box in the way
    static bool in(const uint32_t* rows, int c) { return (rows[c / kSide] >> (c % kSide)) & 1u; }
    void build(const SearchLevel& lv, const uint32_t* playable);
    // How many of `boxes` (but `skip`), off goals, a box on `b` keeps from
    // every goal.
    int disturbed(const SearchLevel& lv, const uint16_t* boxes, int n, int skip, int b) const;
};

// How many goals of `order`, from its start, hold a box.
template <class HasBox>
int packed(const std::vector<int>& order, HasBox has_box) {
    int k = 0;
    while (k < int(order.size()) && has_box(order[size_t(k)])) ++k;
    return k;
}

}  // namespace solver_detail
