#include "solver/packing_order.h"

#include <algorithm>

namespace solver_detail {
namespace {

// The fewest pulls that take the box on `goal` to a cell that is no goal,
// the boxes on `filled` standing, the worker starting on any free side of
// it; kInf when it cannot leave.
int pulls_out(const SearchLevel& lv, const std::vector<bool>& filled, int goal) {
    std::vector<int> dist(size_t(kCells) * 4, -1);
    std::vector<int> queue;
    std::vector<char> reach(kCells);
    std::vector<int> walk;
    auto blocked = [&](int c, int box) { return lv.wall[c] || filled[size_t(c)] || c == box; };
    // The worker's cells with the box on `box`, from `from`.
    auto flood = [&](int box, int from) {
        std::fill(reach.begin(), reach.end(), 0);
        walk.assign(1, from);
        reach[size_t(from)] = 1;
        for (size_t k = 0; k < walk.size(); ++k) {
            for (int d : kOffset) {
                int c = walk[k] + d;
                if (blocked(c, box) || reach[size_t(c)]) continue;
                reach[size_t(c)] = 1;
                walk.push_back(c);
            }
        }
    };
    // A state is the box's cell and the side the worker stands on.
    for (int d = 0; d < 4; ++d) {
        if (blocked(goal + kOffset[d], goal)) continue;
        dist[size_t(goal) * 4 + size_t(d)] = 0;
        queue.push_back(goal * 4 + d);
    }
    for (size_t head = 0; head < queue.size(); ++head) {
        int box = queue[head] / 4, side = queue[head] % 4;
        int steps = dist[size_t(queue[head])];
        if (!lv.goal[box]) return steps;
        flood(box, box + kOffset[side]);
        for (int d = 0; d < 4; ++d) {
            // The worker on the box's side d steps away, the box follows.
            int to = box + kOffset[d], away = to + kOffset[d];
            if (!reach[size_t(to)] || blocked(away, box)) continue;
            int st = to * 4 + d;
            if (dist[size_t(st)] >= 0) continue;
            dist[size_t(st)] = steps + 1;
            queue.push_back(st);
        }
    }
    return kInf;
}

}  // namespace

std::vector<int> packing_order(const SearchLevel& lv) {
    std::vector<bool> filled(kCells, false);
    for (int g : lv.goals) filled[size_t(g)] = true;
    std::vector<int> taken_off;
    for (size_t left = lv.goals.size(); left > 0; --left) {
        int best = -1, best_pulls = kInf + 1;
        for (int g : lv.goals) {
            if (!filled[size_t(g)]) continue;
            filled[size_t(g)] = false;
            int pulls = pulls_out(lv, filled, g);
            filled[size_t(g)] = true;
            // kInf still beats kInf + 1: a box that cannot leave is taken
            // off in the end, when nothing else is left.
            if (pulls < best_pulls) {
                best = g;
                best_pulls = pulls;
            }
        }
        filled[size_t(best)] = false;
        taken_off.push_back(best);
    }
    std::reverse(taken_off.begin(), taken_off.end());
    return taken_off;
}

}  // namespace solver_detail
