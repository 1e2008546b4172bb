// The lower bound of the search: a minimum-cost matching of boxes to goals.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <vector>

#include "solver/search_level.h"

namespace solver_detail {

// Minimum-cost assignment of boxes to goals by push distance (Hungarian
// method): a lower bound on the pushes still needed, kInf when some box has
// no goal left it can reach. Rows are boxes, columns goals, both from 1.
// A child state moves one box, so its assignment is repaired from the
// parent's: that box's row alone is matched again against the parent's
// potentials, one phase instead of n.
struct Matching {
    int n = 0;
    int cost[kMaxBoxes + 1][kMaxBoxes + 1];
    int u[kMaxBoxes + 1], v[kMaxBoxes + 1], match[kMaxBoxes + 1];  // match: goal -> box
    int cell[kMaxBoxes + 1];  // the box of each row
    bool held = false;        // solved for the boxes in its rows
    int repairs = 0;          // since it was last solved afresh
    uint32_t mark = 0;
    uint32_t stamp[kCells] = {};  // == mark: a box of the state being prepared

    void load(const SearchLevel& lv, const uint16_t* boxes, int count) {
        load(lv.push_distance, boxes, count);
    }
    void set_row(const SearchLevel& lv, int i, int box) { set_row(lv.push_distance, i, box); }
    // The same against other targets: `distance[target][cell]`.
    void load(const std::vector<std::vector<int>>& distance, const uint16_t* boxes, int count) {
        n = count;
        for (int i = 0; i < n; ++i) set_row(distance, i + 1, boxes[i]);
    }
    void set_row(const std::vector<std::vector<int>>& distance, int i, int box) {
        cell[i] = box;
        for (int j = 0; j < n; ++j) cost[i][j + 1] = distance[j][box];
    }

    void solve() {
        std::fill(u, u + n + 1, 0);
        std::fill(v, v + n + 1, 0);
        std::fill(match, match + n + 1, 0);
        for (int i = 1; i <= n; ++i) phase(i);
    }

    // Makes the matching that of `boxes`. The one held is that of the state
    // prepared last, which is often this one's parent: then one box moved,
    // and its row alone is matched again. When a few moved (a best-first
    // search jumps between states that share most boxes), their rows are
    // matched again, one phase each instead of one for every row.
    void prepare(const std::vector<std::vector<int>>& distance, const uint16_t* boxes, int count) {
        if (held && count == n && ++repairs < 4096) {
            ++mark;
            for (int k = 0; k < n; ++k) stamp[boxes[k]] = mark;
            int gone[kMaxBoxes], n_gone = 0;
            for (int r = 1; r <= n; ++r) {
                if (stamp[cell[r]] != mark) gone[n_gone++] = r;
            }
            if (n_gone == 0) return;
            if (n_gone * 2 <= n) {
                ++mark;
                for (int r = 1; r <= n; ++r) stamp[cell[r]] = mark;
                int k = 0;
                for (int b = 0; b < n; ++b) {
                    if (stamp[boxes[b]] != mark) set_row(distance, gone[k++], boxes[b]);
                }
                rematch(gone, n_gone);
#ifdef KISTRON_SOLVER_CHECK_REGION
                auto full = std::make_unique<Matching>(*this);
                full->solve();
                if (full->total() != total()) std::abort();
#endif
                return;
            }
        }
        // Solved afresh now and then, before the potentials drift far.
        repairs = 0;
        load(distance, boxes, count);
        solve();
        held = true;
    }

    // Row `i` got new costs: frees its goal, lowers its potential until the
    // duals hold again, and matches it anew.
    void rematch(int i) { rematch(&i, 1); }
    // The same for the `k` rows `rows`: all freed first, then each matched
    // by a phase of its own, the duals holding for every row throughout.
    void rematch(const int* rows, int k) {
        for (int j = 1; j <= n; ++j) {
            for (int r = 0; r < k; ++r) {
                if (match[j] == rows[r]) match[j] = 0;
            }
        }
        for (int r = 0; r < k; ++r) {
            int i = rows[r], low = 4 * kInf;
            for (int j = 1; j <= n; ++j) low = std::min(low, cost[i][j] - v[j]);
            u[i] = low;
        }
        for (int r = 0; r < k; ++r) phase(rows[r]);
    }

    // Adds row `i` to a matching of the other rows by one shortest
    // augmenting path.
    void phase(int i) {
        int way[kMaxBoxes + 1] = {}, minv[kMaxBoxes + 1];
        bool used[kMaxBoxes + 1] = {};
        match[0] = i;
        int j0 = 0;
        std::fill(minv, minv + n + 1, 4 * kInf);
        do {
            used[j0] = true;
            int i0 = match[j0], delta = 4 * kInf, j1 = 0;
            for (int j = 1; j <= n; ++j) {
                if (used[j]) continue;
                int cur = cost[i0][j] - u[i0] - v[j];
                if (cur < minv[j]) {
                    minv[j] = cur;
                    way[j] = j0;
                }
                if (minv[j] < delta) {
                    delta = minv[j];
                    j1 = j;
                }
            }
            for (int j = 0; j <= n; ++j) {
                if (used[j]) {
                    u[match[j]] += delta;
                    v[j] -= delta;
                } else {
                    minv[j] -= delta;
                }
            }
            j0 = j1;
        } while (match[j0] != 0);
        do {
            int j1 = way[j0];
            match[j0] = match[j1];
            j0 = j1;
        } while (j0);
    }

    // The bound with row `r`'s box moved to `to`, costs from `distance`; the
    // matching is repaired in place, then put back as it was.
    int total_moved(const std::vector<std::vector<int>>& distance, int r, int to) {
        int row[kMaxBoxes + 1], u0[kMaxBoxes + 1], v0[kMaxBoxes + 1], match0[kMaxBoxes + 1];
        // Most pushes leave the box's goal the cheapest for it against the
        // goals' potentials: lowering the row's potential to that keeps
        // every reduced cost at zero or above and the matched ones at zero,
        // so the matching stays a cheapest one and only its sum changes.
        int mine = 0;
        for (int j = 1; j <= n; ++j) {
            if (match[j] == r) mine = j;
        }
        if (mine > 0) {
            int low = 4 * kInf;
            for (int j = 1; j <= n; ++j) low = std::min(low, distance[j - 1][to] - v[j]);
            int own = distance[mine - 1][to];
            if (own - v[mine] == low && own < kInf) {
                int h = 0;
                for (int j = 1; j <= n; ++j) {
                    int c = j == mine ? own : cost[match[j]][j];
                    if (c >= kInf) return kInf;
                    h += c;
                }
#ifdef KISTRON_SOLVER_CHECK_REGION
                auto full = std::make_unique<Matching>(*this);
                full->set_row(distance, r, to);
                full->solve();
                if (full->total() != h) std::abort();
#endif
                return h;
            }
        }
        std::copy(cost[r], cost[r] + n + 1, row);
        std::copy(u, u + n + 1, u0);
        std::copy(v, v + n + 1, v0);
        std::copy(match, match + n + 1, match0);
        int old_cell = cell[r];
        set_row(distance, r, to);
        rematch(r);
        int h = total();
#ifdef KISTRON_SOLVER_CHECK_REGION
        {
            auto full = std::make_unique<Matching>(*this);
            full->solve();
            if (full->total() != h) std::abort();
        }
#endif
        std::copy(row, row + n + 1, cost[r]);
        cell[r] = old_cell;
        std::copy(u0, u0 + n + 1, u);
        std::copy(v0, v0 + n + 1, v);
        std::copy(match0, match0 + n + 1, match);
        return h;
    }

    int total() const {
        int sum = 0;
        for (int j = 1; j <= n; ++j) {
            int c = cost[match[j]][j];
            if (c >= kInf) return kInf;
            sum += c;
        }
        return sum;
    }
};

}  // namespace solver_detail
