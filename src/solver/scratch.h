// The boxes of the state being expanded and the worker's region, as row
// masks: the scratch space every search works in.
#pragma once

#include <algorithm>
#include <cstdint>

#include "solver/search_level.h"

namespace solver_detail {

// The region of the free cells `free` (row masks, the rows of the level's
// floor) that holds `from`, into `out` (every row), flooded a row at a time.
inline void flood_rows(const SearchLevel& lv, const uint32_t* free, int from, uint32_t* out);

// Scratch space of one search: box occupancy as stamps (reset by bumping
// the stamp) and as one bit mask per row, and the worker's region as row
// masks. The region is flooded a whole row at a time, which beats a cell
// queue by far: the flood runs once for every state generated.
struct Scratch {
    const SearchLevel* lv = nullptr;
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
    int flood(const SearchLevel&, int from) {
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

inline void flood_rows(const SearchLevel& lv, const uint32_t* free, int from, uint32_t* out) {
    std::fill(out, out + kSide, 0u);
    const uint32_t floor_rows = ((2u << lv.last_row) - 1) & ~((1u << lv.first_row) - 1);
    int start = from / kSide;
    out[start] = Scratch::fill_runs(1u << (from % kSide), free[start]);
    uint32_t todo = (5u << (start - 1)) & floor_rows;
    while (todo) {
        int y = __builtin_ctz(todo);
        todo &= todo - 1;
        uint32_t v = Scratch::fill_runs((out[y] | out[y - 1] | out[y + 1]) & free[y], free[y]);
        if (v == out[y]) continue;
        out[y] = v;
        todo |= (5u << (y - 1)) & floor_rows;
    }
}

}  // namespace solver_detail
