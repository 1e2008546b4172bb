// Deadlocks and corrals: freeze deadlocks of a pushed box, and the corrals
// whose fence restricts the pushes worth searching.
#pragma once

#include <algorithm>
#include <cstdint>

#include "solver/search_level.h"
#include "solver/worker_region.h"

namespace solver_detail {

// A box that can move on neither axis and stands off a goal can never be
// solved. Boxes found frozen are treated as walls while their neighbours are
// examined; a box whose both sides on an axis are dead squares is stuck on
// that axis too, since moving it there loses anyway.
struct FreezeCheck {
    const SearchLevel& lv;
    const Scratch& scratch;
    int walled[kMaxBoxes];  // at most every box once
    int n_walled = 0;
    bool off_goal = false;

    FreezeCheck(const SearchLevel& level, const Scratch& boxes) : lv(level), scratch(boxes) {}

    bool solid(int c) const {
        return lv.wall[c] || std::find(walled, walled + n_walled, c) != walled + n_walled;
    }
    bool stuck_on(int c, int d) {
        int a = c - d, b = c + d;
        if (solid(a) || solid(b)) return true;
        if (lv.dead[a] && lv.dead[b]) return true;
        if (scratch.box(a) && frozen(a)) return true;
        if (scratch.box(b) && frozen(b)) return true;
        return false;
    }
    bool frozen(int c) {
        walled[n_walled++] = c;
        bool result = stuck_on(c, 1) && stuck_on(c, kSide);
        if (result && !lv.goal[c]) off_goal = true;
        // A box that can still move is no wall for the rest of the check.
        if (!result) {
            int* at = std::find(walled, walled + n_walled, c);
            std::copy(at + 1, walled + n_walled, at);
            --n_walled;
        }
        return result;
    }
};

inline bool deadlocked(const SearchLevel& lv, const Scratch& scratch, int moved) {
    FreezeCheck check{lv, scratch};
    return check.frozen(moved) && check.off_goal;
}

// Corral pruning. A corral is an area of floor the worker cannot reach; its
// barrier, the boxes beside it. When every barrier box can leave its cell
// only into the corral (walls, other barrier boxes, dead squares or the
// corral itself stand in every other way), the worker can make every such
// push now, and the corral or its barrier still needs a box moved, then
// some push of a barrier box into the corral comes first in every solution
// from here, and it can be made first without losing anything: the pushes
// before it in a solution happen outside and stay possible. So only those
// pushes need to be searched; none at all means no solution from here.
struct Corrals {
    uint32_t corral[kSide] = {};  // the corral being examined, as row masks
    uint32_t around[kSide] = {};  // the cells beside it
    const SearchLevel* goals_of = nullptr;  // the level goal_rows was made for
    uint32_t goal_rows[kSide] = {};

    // Fills `pushes` (box index * 4 + direction) with the pushes of the
    // corral that asks for fewest; -1 when no corral restricts the pushes,
    // else their number (0: the state is lost). `every_goal`: every goal
    // needs a box, so a free one in a corral needs a change too (false for
    // a few boxes alone, which need only stand on goals). The corrals are
    // flooded a row at a time, each from its first cell in the board's order.
    int restrict(const SearchLevel& lv, const Scratch& scratch, const uint16_t* boxes, int n,
                 int* pushes, bool every_goal = true) {
        if (goals_of != &lv) {
            std::fill(goal_rows, goal_rows + kSide, 0u);
            for (int g : lv.goals) goal_rows[g / kSide] |= 1u << (g % kSide);
            goals_of = &lv;
        }
        int best = -1;
        int found[kMaxBoxes * 4];
        uint32_t free[kSide] = {}, left[kSide] = {};
        for (int y = lv.first_row; y <= lv.last_row; ++y) {
            free[y] = lv.open_rows[y] & ~scratch.box_rows[y];
            left[y] = free[y] & ~scratch.reach_rows[y];
        }
        for (int y = lv.first_row; y <= lv.last_row; ++y) {
            while (left[y]) {
                int c = y * kSide + __builtin_ctz(left[y]);
                flood_rows(lv, free, c, corral);
                for (int r = lv.first_row; r <= lv.last_row; ++r) left[r] &= ~corral[r];
                int count = examine(lv, scratch, boxes, n, found, every_goal);
                if (count >= 0 && (best < 0 || count < best)) {
                    best = count;
                    std::copy(found, found + count, pushes);
                    if (best == 0) return 0;
                }
            }
        }
        return best;
    }

    // The corral in `corral`: its pushes into it, or -1 when it is no
    // corral that restricts them.
    int examine(const SearchLevel& lv, const Scratch& scratch, const uint16_t* boxes, int n,
                int* found, bool every_goal) {
        bool needs_change = false;  // a free goal in the corral, or a box of it off its goal
        // Boxes stand on the rows that hold floor only, and the rows around
        // those hold no corral.
        for (int y = lv.first_row; y <= lv.last_row; ++y) {
            uint32_t row = corral[y];
            if (every_goal && (row & goal_rows[y])) needs_change = true;
            around[y] = (row << 1) | (row >> 1) | corral[y - 1] | corral[y + 1];
        }
        auto inside = [&](int c) { return in_rows(corral, c); };
        auto barrier = [&](int c) { return scratch.box(c) && in_rows(around, c); };
        int pushes = 0;
        for (int i = 0; i < n; ++i) {
            int b = boxes[i];
            if (!in_rows(around, b)) continue;
            if (!lv.goal[b]) needs_change = true;
            for (int d = 0; d < 4; ++d) {
                int to = b + kOffset[d], from = b - kOffset[d];
                bool worker_kept_off = lv.wall[from] || inside(from) || barrier(from);
                if (inside(to)) {
                    if (lv.dead[to] || worker_kept_off) continue;
                    if (!scratch.reached(from)) return -1;  // a push into it, but not now
                    found[pushes++] = i * 4 + d;
                } else if (!(lv.wall[to] || lv.dead[to] || barrier(to) || worker_kept_off)) {
                    return -1;  // the box might leave the other way
                }
            }
        }
        return needs_change ? pushes : -1;
    }
};

}  // namespace solver_detail
