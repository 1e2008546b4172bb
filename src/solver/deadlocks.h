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
    uint32_t mark = 0;
    uint32_t in_corral[kCells] = {};  // == mark: in the corral being examined
    uint32_t seen[kCells] = {};       // == mark: flooded in this state
    uint32_t seen_mark = 0;
    int cells[kCells];

    // Fills `pushes` (box index * 4 + direction) with the pushes of the
    // corral that asks for fewest; -1 when no corral restricts the pushes,
    // else their number (0: the state is lost). `every_goal`: every goal
    // needs a box, so a free one in a corral needs a change too (false for
    // a few boxes alone, which need only stand on goals).
    int restrict(const SearchLevel& lv, const Scratch& scratch, const uint16_t* boxes, int n,
                 int* pushes, bool every_goal = true) {
        ++seen_mark;
        int best = -1;
        int found[kMaxBoxes * 4];
        for (int y = lv.first_row; y <= lv.last_row; ++y) {
            uint32_t open = lv.open_rows[y] & ~scratch.box_rows[y] & ~scratch.reach_rows[y];
            for (; open; open &= open - 1) {
                int c = y * kSide + __builtin_ctz(open);
                if (seen[c] == seen_mark) continue;
                int count = examine(lv, scratch, boxes, n, c, found, every_goal);
                if (count >= 0 && (best < 0 || count < best)) {
                    best = count;
                    std::copy(found, found + count, pushes);
                    if (best == 0) return 0;
                }
            }
        }
        return best;
    }

    // The corral around `start`: its pushes into it, or -1 when it is no
    // corral that restricts them.
    int examine(const SearchLevel& lv, const Scratch& scratch, const uint16_t* boxes, int n,
                int start, int* found, bool every_goal = true) {
        ++mark;
        int count = 0;
        bool needs_change = false;
        cells[count++] = start;
        in_corral[start] = mark;
        seen[start] = seen_mark;
        for (int head = 0; head < count; ++head) {
            int c = cells[head];
            if (every_goal && lv.goal[c]) needs_change = true;  // a free goal in the corral
            for (int d : kOffset) {
                int e = c + d;
                if (lv.wall[e] || scratch.box(e) || in_corral[e] == mark) continue;
                in_corral[e] = mark;
                seen[e] = seen_mark;
                cells[count++] = e;
            }
        }
        auto inside = [&](int c) { return in_corral[c] == mark; };
        auto next_to_corral = [&](int c) {
            for (int d : kOffset) {
                if (inside(c + d)) return true;
            }
            return false;
        };
        auto barrier = [&](int c) { return scratch.box(c) && next_to_corral(c); };
        int pushes = 0;
        for (int i = 0; i < n; ++i) {
            int b = boxes[i];
            if (!next_to_corral(b)) continue;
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
