#include "solver/out_of_plan.h"

#include <algorithm>

#include "solver/scratch.h"

namespace solver_detail {

namespace {

bool in(const uint32_t* rows, int c) { return (rows[c / kSide] >> (c % kSide)) & 1u; }

// The cells (as row masks, into `reach`) from which a lone box can be
// pushed onto one of `targets`, the boxes on `filled` standing, the worker
// walking round the box to each push: pulls from the targets, a state the
// box's cell and the side the worker stands on.
void pushable_with_worker(const SearchLevel& lv, const std::vector<int>& targets,
                          const std::vector<uint16_t>& filled, uint32_t* reach) {
    Scratch s;
    s.lv = &lv;
    std::vector<uint16_t> boxes;
    std::vector<char> seen(size_t(kCells) * 4, 0);
    std::vector<int> queue;
    auto free = [&](int c) {
        return !lv.wall[c] && std::find(filled.begin(), filled.end(), c) == filled.end();
    };
    for (int t : targets) {
        if (!free(t)) continue;
        for (int d = 0; d < 4; ++d) {
            if (!free(t + kOffset[d]) || seen[size_t(t) * 4 + size_t(d)]) continue;
            seen[size_t(t) * 4 + size_t(d)] = 1;
            queue.push_back(t * 4 + d);
        }
    }
    for (size_t k = 0; k < queue.size(); ++k) {
        int b = queue[k] / 4, d = queue[k] % 4;
        reach[b / kSide] |= 1u << (b % kSide);
        boxes = filled;
        boxes.push_back(uint16_t(b));
        std::sort(boxes.begin(), boxes.end());
        s.place_boxes(boxes.data(), int(boxes.size()));
        s.flood(lv, b + kOffset[d]);
        for (int e = 0; e < 4; ++e) {
            // The worker beside the box steps away from it, the box follows.
            int to = b + kOffset[e], away = to + kOffset[e];
            if (!s.reached(to) || !free(away)) continue;
            int st = to * 4 + e;
            if (seen[size_t(st)]) continue;
            seen[size_t(st)] = 1;
            queue.push_back(st);
        }
    }
}

}  // namespace

PlanAreas plan_areas(const SearchLevel& lv, const std::vector<std::vector<int>>& area_orders,
                     const uint32_t* rows) {
    PlanAreas areas;
    std::copy(rows, rows + kSide, areas.playable);
    size_t blocks = 0;
    for (const std::vector<int>& order : area_orders) {
        areas.first.push_back(blocks);
        blocks += order.size() + 1;
    }
    areas.reach.assign(blocks * size_t(kSide), 0);
    areas.shut.assign(blocks * size_t(kSide), 0);
    std::vector<char> filled(kCells, 0), next(kCells), without(kCells);
    std::vector<int> queue;
    for (size_t a = 0; a < area_orders.size(); ++a) {
        const std::vector<int>& order = area_orders[a];
        std::fill(filled.begin(), filled.end(), 0);
        for (size_t p = 0; p < order.size(); ++p) {
            uint32_t* reach = &areas.reach[(areas.first[a] + p) * size_t(kSide)];
            uint32_t* shut = &areas.shut[(areas.first[a] + p) * size_t(kSide)];
            auto blocked = [&](int c) { return lv.wall[c] || filled[size_t(c)] != 0; };
            std::vector<int> rest(order.begin() + long(p), order.end());
            std::vector<uint16_t> standing(order.begin(), order.begin() + long(p));
            pushable_with_worker(lv, rest, standing, reach);
            // A box that alone shuts the next goal off from every other cell
            // a box could come from: one standing on a later goal, or one
            // that cannot go there itself. Only cells beside the next
            // goal's area can shut it.
            int goal = order[p];
            int sources = pushable_to({goal}, blocked, next, queue);
            if (sources > 1) {
                for (int c = 0; c < kCells; ++c) {
                    if (!in(rows, c) || filled[size_t(c)] || c == goal) continue;
                    bool near = next[size_t(c)] != 0;
                    for (int d : kOffset) near = near || next[size_t(c + d)] != 0;
                    if (!near || (!lv.goal[c] && next[size_t(c)])) continue;
                    int left = pushable_to({goal}, [&](int x) { return x == c || blocked(x); }, without, queue);
                    if (left <= 1) shut[c / kSide] |= 1u << (c % kSide);
                }
            }
            filled[size_t(goal)] = 1;
        }
    }
    return areas;
}

int out_of_plan(const PlanAreas& areas, const int* packed, const uint32_t* box_rows,
                const uint32_t* filled_rows, int first_row, int last_row) {
    int n = 0;
    for (int y = first_row; y <= last_row; ++y) {
        uint32_t loose = box_rows[y] & ~filled_rows[y];
        if (!loose) continue;
        uint32_t reach = 0, shut = 0;
        for (size_t a = 0; a < areas.first.size(); ++a) {
            size_t at = (areas.first[a] + size_t(packed[a])) * size_t(kSide) + size_t(y);
            reach |= areas.reach[at];
            shut |= areas.shut[at];
        }
        // With every goal of an area filled its rows are empty: a box
        // then needs another area's goals.
        n += __builtin_popcount(loose & areas.playable[y] & (~reach | shut));
    }
    return n;
}

}  // namespace solver_detail
