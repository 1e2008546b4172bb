// The boxes of the state being expanded and the worker's region, as row
// masks, and how a push changes the region.
#pragma once

#include <algorithm>
#include <cstdint>

#include "solver/search_level.h"

namespace solver_detail {

// Scratch space of one search: box occupancy as stamps (reset by bumping
// the stamp) and as one bit mask per row, and the worker's region as row
// masks. The region is flooded a whole row at a time, which beats a cell
// queue by far: the flood runs once for every state generated.
struct Scratch {
    const Level* lv = nullptr;
    uint32_t box_stamp[kCells] = {};
    uint32_t box_mark = 0;
    uint32_t box_rows[kSide] = {};
    uint32_t reach_rows[kSide] = {};

    void place_boxes(const uint16_t* boxes, int n) {
        ++box_mark;
        std::fill(box_rows, box_rows + kSide, 0u);
        for (int i = 0; i < n; ++i) {
            box_stamp[boxes[i]] = box_mark;
            box_rows[boxes[i] / kSide] |= 1u << (boxes[i] % kSide);
        }
    }
    bool box(int c) const { return box_stamp[c] == box_mark; }
    void move_box(int from, int to) {
        box_stamp[from] = 0;  // no mark is 0: place_boxes bumps it first
        box_stamp[to] = box_mark;
        box_rows[from / kSide] &= ~(1u << (from % kSide));
        box_rows[to / kSide] |= 1u << (to % kSide);
    }
    bool reached(int c) const { return (reach_rows[c / kSide] >> (c % kSide)) & 1u; }

    // Floods the worker's region; returns its smallest cell, the region's name.
    int flood(const Level&, int from) {
        spread(from, [](int) { return false; });
        return smallest(from);
    }

    // Floods from `from` like flood(), but stops as soon as every open side
    // neighbour of `to` (a box) is reached: true then, the boxes split no
    // region there. False when the flood ran out first; the rows then hold
    // the whole region.
    bool joins(int from, int to) {
        int yt = to / kSide;
        uint32_t bit = 1u << (to % kSide), want[3];
        for (int k = 0; k < 3; ++k) {
            want[k] = (lv->open_rows[yt - 1 + k] & ~box_rows[yt - 1 + k]) &
                      (k == 1 ? (bit << 1) | (bit >> 1) : bit);
        }
        return spread(from, [&](int y) {
            if (y < yt - 1 || y > yt + 1) return false;
            for (int k = 0; k < 3; ++k) {
                if ((reach_rows[yt - 1 + k] & want[k]) != want[k]) return false;
            }
            return true;
        });
    }

    int smallest(int from) const {
        for (int y = lv->first_row; y <= lv->last_row; ++y) {
            if (reach_rows[y]) return y * kSide + __builtin_ctz(reach_rows[y]);
        }
        return from;
    }

    // The flood itself, row by row; `stop(y)` is asked after row y grew.
    template <class Stop>
    bool spread(int from, Stop stop) {
        uint32_t free[kSide];
        for (int y = lv->first_row; y <= lv->last_row; ++y) {
            free[y] = lv->open_rows[y] & ~box_rows[y];
        }
        std::fill(reach_rows, reach_rows + kSide, 0u);
        // Rows left to spread, one bit each: a row that grew wakes the rows
        // above and below it. Rows without floor stay empty.
        const uint32_t floor_rows =
            ((2u << lv->last_row) - 1) & ~((1u << lv->first_row) - 1);
        int start = from / kSide;
        reach_rows[start] = fill_runs(1u << (from % kSide), free[start]);
        if (stop(start)) return true;
        uint32_t todo = (5u << (start - 1)) & floor_rows;
        while (todo) {
            int y = __builtin_ctz(todo);
            todo &= todo - 1;
            uint32_t seeds = (reach_rows[y] | reach_rows[y - 1] | reach_rows[y + 1]) & free[y];
            uint32_t v = fill_runs(seeds, free[y]);
            if (v == reach_rows[y]) continue;
            reach_rows[y] = v;
            if (stop(y)) return true;
            todo |= (5u << (y - 1)) & floor_rows;
        }
        return false;
    }

    // The runs of set bits of `open` that hold a bit of `seeds`. Upwards an
    // addition carries each run's lowest seed to the run's end (later seeds
    // of the run are put back by the or); downwards the seeds spread in
    // doubling steps.
    static uint32_t fill_runs(uint32_t seeds, uint32_t open) {
        seeds &= open;
        uint32_t up = (open & ~(open + seeds)) | seeds;
        uint32_t down = seeds, pd = open;
        for (int shift = 1; shift < 32; shift *= 2) {
            down |= pd & (down >> shift);
            pd &= pd >> shift;
        }
        return up | down;
    }
};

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
inline int region_after_push(const Level& lv, const Scratch& scratch, const uint32_t* region,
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
