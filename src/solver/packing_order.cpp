#include "solver/packing_order.h"

#include <algorithm>
#include <functional>
#include <queue>
#include <tuple>
#include <unordered_set>

namespace solver_detail {
namespace {

// The way a box leaves its goal by pulls: how many, and the last cell of
// the area it stood on.
struct Exit {
    int pulls = kInf;
    int entrance = -1;
};

// The fewest pulls that take the box on `goal` to a cell where `leaves`
// says it has left (the cell and the side the worker then stands on), the
// boxes on `standing` in their place, the worker starting on any free side
// of it; kInf when it cannot leave. Its entrance is the last cell on the way
// that `inside` holds.
template <class Leaves, class Inside>
Exit pull_out(const SearchLevel& lv, const std::vector<char>& standing, int goal, Leaves leaves, Inside inside) {
    std::vector<int> dist(size_t(kCells) * 4, -1);
    std::vector<int> last(size_t(kCells) * 4, goal);
    std::vector<int> queue;
    std::vector<char> reach(kCells);
    std::vector<int> walk;
    auto blocked = [&](int c, int box) { return lv.wall[c] || standing[size_t(c)] || c == box; };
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
        int was_in = inside(box) ? box : last[size_t(queue[head])];
        flood(box, box + kOffset[side]);
        for (int d = 0; d < 4; ++d) {
            // The worker on the box's side d steps away, the box follows.
            int to = box + kOffset[d], away = to + kOffset[d];
            if (!reach[size_t(to)] || blocked(away, box)) continue;
            if (leaves(to, d)) return {steps + 1, was_in};
            int st = to * 4 + d;
            if (dist[size_t(st)] >= 0) continue;
            dist[size_t(st)] = steps + 1;
            last[size_t(st)] = was_in;
            queue.push_back(st);
        }
    }
    return {};
}

// Where a box alone, the boxes on `standing` in place, can be pushed to
// from where some box starts: for each cell and side (kOffset's order)
// whether the box can stand there with the worker beside it on that side.
// A box taken out of its area must reach such a place: a way in that the
// boxes already packed leave only through a pocket the worker cannot get
// behind the box in is no way in.
std::vector<char> arrivals(const SearchLevel& lv, const std::vector<char>& standing) {
    std::vector<char> seen(size_t(kCells) * 4, 0);
    std::vector<int> queue;
    std::vector<uint32_t> reach(kCells, 0);  // == mark: reached in this flood
    uint32_t mark = 0;
    std::vector<int> walk;
    // Every side of the box on `box` the worker reaches from `from`.
    auto visit = [&](int box, int from) {
        ++mark;
        walk.assign(1, from);
        reach[size_t(from)] = mark;
        for (size_t k = 0; k < walk.size(); ++k) {
            for (int d : kOffset) {
                int c = walk[k] + d;
                if (lv.wall[c] || standing[size_t(c)] || c == box || reach[size_t(c)] == mark) continue;
                reach[size_t(c)] = mark;
                walk.push_back(c);
            }
        }
        for (int d = 0; d < 4; ++d) {
            size_t st = size_t(box) * 4 + size_t(d);
            if (reach[size_t(box + kOffset[d])] != mark || seen[st]) continue;
            seen[st] = 1;
            queue.push_back(int(st));
        }
    };
    for (uint16_t b : lv.start_boxes) {
        if (!standing[b]) visit(b, lv.start_worker);
    }
    for (size_t head = 0; head < queue.size(); ++head) {
        int box = queue[head] / 4, side = queue[head] % 4;
        // The worker on `side` pushes the box away from it.
        int to = box - kOffset[side];
        if (lv.wall[to] || standing[size_t(to)] || lv.dead[to] || seen[size_t(to) * 4 + size_t(side)]) continue;
        visit(to, box);
    }
    return seen;
}

// Boxes left standing that no box can be taken out past one at a time, taken
// out together: backwards from them on their goals, any box pulled a step at
// a time, onto the floor of its area off the goals too, so that boxes pass
// each other, until every one has left the areas. A best-first search within
// `budget` expansions and 15 times as many positions, the fewest boxes left
// first, then the fewest on goals.
// The goals in the order they are first left empty (the last to be filled
// for good first), each with the entrance its own box left by; empty when
// the budget ran out first.
std::vector<std::pair<int, int>> shuffle_out(const SearchLevel& lv, const std::vector<int>& area_of,
                                             const std::vector<char>& standing, int budget) {
    struct Position {
        std::vector<uint16_t> boxes;  // sorted
        int worker;                   // the least cell of the worker's region
        int parent, from, to;         // the pull that made it: box from, to (-1: it left)
    };
    std::vector<Position> seen;
    std::unordered_set<uint64_t> known;
    std::vector<char> box(kCells, 0);
    std::vector<uint32_t> reach(kCells, 0);
    uint32_t mark = 0;
    std::vector<int> walk;
    auto flood = [&](int from) {
        ++mark;
        walk.assign(1, from);
        reach[size_t(from)] = mark;
        int least = from;
        for (size_t k = 0; k < walk.size(); ++k) {
            for (int d : kOffset) {
                int c = walk[k] + d;
                if (lv.wall[c] || box[size_t(c)] || reach[size_t(c)] == mark) continue;
                reach[size_t(c)] = mark;
                walk.push_back(c);
                least = std::min(least, c);
            }
        }
        return least;
    };
    auto key_of = [](const std::vector<uint16_t>& boxes, int worker) {
        uint64_t k = uint64_t(worker) * 0x9E3779B97F4A7C15ull;
        for (uint16_t c : boxes) k = (k ^ c) * 0xBF58476D1CE4E5B9ull + 0x94D049BB133111EBull;
        return k | 1;
    };
    using Entry = std::tuple<int, int, int>;  // boxes left, on goals, -id
    std::priority_queue<Entry, std::vector<Entry>, std::greater<Entry>> open;
    auto add = [&](Position p) {
        if (!known.insert(key_of(p.boxes, p.worker)).second) return;
        int on_goals = 0;
        for (uint16_t c : p.boxes) on_goals += lv.goal[c];
        open.emplace(int(p.boxes.size()), on_goals, -int(seen.size()));
        seen.push_back(std::move(p));
    };
    std::vector<uint16_t> start;
    for (int c = 0; c < kCells; ++c) {
        if (standing[size_t(c)]) start.push_back(uint16_t(c));
    }
    for (uint16_t c : start) box[c] = 1;
    // The worker where the last push left it: any region beside a box.
    for (uint16_t c : start) {
        for (int d : kOffset) {
            int w = c + d;
            if (lv.wall[w] || box[size_t(w)]) continue;
            add({start, flood(w), -1, -1, -1});
        }
    }
    for (uint16_t c : start) box[c] = 0;
    int found = -1;
    size_t most = size_t(budget) * 15;
    while (!open.empty() && found < 0 && budget-- > 0 && seen.size() < most) {
        int id = -std::get<2>(open.top());
        open.pop();
        const std::vector<uint16_t> boxes = seen[size_t(id)].boxes;
        for (uint16_t c : boxes) box[c] = 1;
        flood(seen[size_t(id)].worker);
        std::vector<uint32_t> region(reach);
        uint32_t here = mark;
        for (size_t i = 0; i < boxes.size() && found < 0; ++i) {
            int b = boxes[i];
            for (int d = 0; d < 4; ++d) {
                // The worker beside the box steps away, the box follows.
                int to = b + kOffset[d], away = to + kOffset[d];
                if (region[size_t(to)] != here || lv.wall[away] || box[size_t(away)]) continue;
                std::vector<uint16_t> next = boxes;
                bool left = area_of[size_t(to)] < 0;
                if (left) {
                    next.erase(next.begin() + long(i));
                } else {
                    next[i] = uint16_t(to);
                    std::sort(next.begin(), next.end());
                }
                box[size_t(b)] = 0;
                if (!left) box[size_t(to)] = 1;
                int worker = flood(away);
                box[size_t(to)] = 0;
                box[size_t(b)] = 1;
                bool done = next.empty();
                add({std::move(next), worker, id, b, left ? -1 : to});
                if (done) {
                    found = int(seen.size()) - 1;
                    break;
                }
            }
        }
        for (uint16_t c : boxes) box[c] = 0;
    }
    if (found < 0 || seen.back().boxes.size() != 0) return {};
    std::vector<int> path;
    for (int id = found; seen[size_t(id)].parent >= 0; id = seen[size_t(id)].parent) path.push_back(id);
    std::reverse(path.begin(), path.end());
    // Each box by the goal it stood on at first.
    std::vector<int> whose(kCells, -1), emptied(kCells, kInf), entrance(kCells, -1);
    for (uint16_t c : start) whose[c] = c;
    for (size_t t = 0; t < path.size(); ++t) {
        const Position& p = seen[size_t(path[t])];
        int own = whose[size_t(p.from)];
        whose[size_t(p.from)] = -1;
        if (lv.goal[p.from] && standing[size_t(p.from)]) emptied[size_t(p.from)] = std::min(emptied[size_t(p.from)], int(t));
        if (p.to >= 0) {
            whose[size_t(p.to)] = own;
        } else {
            entrance[size_t(own)] = p.from;
        }
    }
    std::vector<std::pair<int, int>> out;
    for (uint16_t c : start) out.emplace_back(c, entrance[c]);
    std::stable_sort(out.begin(), out.end(),
                     [&](const auto& a, const auto& b) { return emptied[size_t(a.first)] < emptied[size_t(b.first)]; });
    return out;
}

// The goals on `standing` in the order of the fewest pulls off the goals,
// the first to be filled first: the order of goals no plan takes out.
std::vector<int> pull_order(const SearchLevel& lv, std::vector<char> standing) {
    std::vector<int> taken_off;
    auto off_goal = [&](int c, int) { return !lv.goal[c]; };
    for (;;) {
        int best = -1, best_pulls = kInf + 1;
        for (int g : lv.goals) {
            if (!standing[size_t(g)]) continue;
            standing[size_t(g)] = 0;
            int pulls = pull_out(lv, standing, g, off_goal, [&](int c) { return lv.goal[c]; }).pulls;
            standing[size_t(g)] = 1;
            // kInf still beats kInf + 1: a box that cannot leave is taken
            // off in the end, when nothing else is left.
            if (pulls < best_pulls) {
                best = g;
                best_pulls = pulls;
            }
        }
        if (best < 0) break;
        standing[size_t(best)] = 0;
        taken_off.push_back(best);
    }
    std::reverse(taken_off.begin(), taken_off.end());
    return taken_off;
}

// The free cells of the areas that the worker cannot reach from outside
// them, the boxes on `standing` in the way.
int shut_in(const SearchLevel& lv, const std::vector<int>& area_of, const std::vector<char>& playable,
            const std::vector<char>& standing) {
    std::vector<char> reach(kCells, 0);
    std::vector<int> walk;
    for (int c = 0; c < kCells; ++c) {
        if (playable[size_t(c)] && area_of[size_t(c)] < 0) {
            reach[size_t(c)] = 1;
            walk.push_back(c);
        }
    }
    for (size_t k = 0; k < walk.size(); ++k) {
        for (int d : kOffset) {
            int c = walk[k] + d;
            if (lv.wall[c] || standing[size_t(c)] || reach[size_t(c)]) continue;
            reach[size_t(c)] = 1;
            walk.push_back(c);
        }
    }
    int shut = 0;
    for (int c = 0; c < kCells; ++c) {
        shut += area_of[size_t(c)] >= 0 && !standing[size_t(c)] && !reach[size_t(c)];
    }
    return shut;
}

// The boxes taken out of the goal areas one at a time, the best candidate
// first; when taking it out leads to a position from which the others
// cannot all be, the next, as far as a budget of pull searches allows.
struct TakeOut {
    const SearchLevel& lv;
    const std::vector<int>& area_of;
    const std::vector<char>& playable;
    const std::vector<int>& depth;
    // Whether a box leaves only to where it can have come from, the boxes
    // packed before it in place; else to any cell outside the areas.
    bool arriving;
    std::vector<char> standing = std::vector<char>(kCells, 0);
    std::vector<std::pair<int, int>> taken = {}, most = {};  // goal and entrance, in the order taken out
    std::unordered_set<uint64_t> stuck = {};  // goals left standing (a bit per goal) that cannot all leave
    int budget = 1000;

    uint64_t key() const {
        uint64_t k = 0;
        for (size_t i = 0; i < lv.goals.size(); ++i) k |= uint64_t(standing[size_t(lv.goals[i])]) << i;
        return k;
    }

    // Takes out the `left` boxes still in the areas; false when they
    // cannot all be taken out, or the budget ran out first.
    bool search(int left) {
        if (left == 0) return true;
        if (stuck.count(key())) return false;
        struct Candidate {
            std::tuple<int, int, int> rank;
            int goal, entrance;
        };
        std::vector<Candidate> candidates;
        // Where a box can come from with every box standing in place, and
        // when that is not enough, with the one taken out off the board
        // (which only adds places).
        std::vector<char> arrive_all, arrive;
        if (arriving) arrive_all = arrivals(lv, standing);
        auto outside = [&](int c, int side) {
            if (area_of[size_t(c)] >= 0) return false;
            size_t st = size_t(c) * 4 + size_t(side);
            if (!arriving || arrive_all[st]) return true;
            if (arrive.empty()) arrive = arrivals(lv, standing);
            return arrive[st] != 0;
        };
        for (int g : lv.goals) {
            if (!standing[size_t(g)] || area_of[size_t(g)] < 0) continue;
            if (budget-- <= 0) return false;
            standing[size_t(g)] = 0;
            arrive.clear();
            Exit e = pull_out(lv, standing, g, outside, [&](int c) { return area_of[size_t(c)] >= 0; });
            if (e.pulls < kInf) {
                candidates.push_back(
                    {{shut_in(lv, area_of, playable, standing), depth[size_t(g)], e.pulls}, g, e.entrance});
            }
            standing[size_t(g)] = 1;
        }
        std::stable_sort(candidates.begin(), candidates.end(),
                         [](const Candidate& a, const Candidate& b) { return a.rank < b.rank; });
        for (const Candidate& c : candidates) {
            standing[size_t(c.goal)] = 0;
            taken.emplace_back(c.goal, c.entrance);
            if (taken.size() > most.size()) most = taken;
            if (search(left - 1)) return true;
            taken.pop_back();
            standing[size_t(c.goal)] = 1;
            if (budget <= 0) return false;
        }
        stuck.insert(key());
        return false;
    }
};

}  // namespace

PackingPlan packing_plan(const SearchLevel& lv) {
    PackingPlan plan;
    plan.areas = find_goal_areas(lv);
    std::vector<int> area_of(kCells, -1);
    std::vector<char> playable = playable_floor(lv);
    for (size_t a = 0; a < plan.areas.size(); ++a) {
        for (int c : plan.areas[a].cells) area_of[size_t(c)] = int(a);
    }
    // How deep a goal lies in its block: the steps from the nearest floor
    // off the goals.
    std::vector<int> depth(kCells, kInf);
    std::vector<int> queue;
    for (int c = 0; c < kCells; ++c) {
        if (playable[size_t(c)] && !lv.goal[c]) {
            depth[size_t(c)] = 0;
            queue.push_back(c);
        }
    }
    for (size_t k = 0; k < queue.size(); ++k) {
        for (int d : kOffset) {
            int c = queue[k] + d;
            if (!playable[size_t(c)] || depth[size_t(c)] != kInf) continue;
            depth[size_t(c)] = depth[size_t(queue[k])] + 1;
            queue.push_back(c);
        }
    }
    // A plan whose boxes each come in from where they can have come from,
    // the boxes packed before in place; where there is none (boxes that
    // must pass through an area and out again to come in by another
    // entrance), one whose boxes need only leave the areas.
    auto take_out = [&](bool arriving) {
        TakeOut t{lv, area_of, playable, depth, arriving};
        int left = 0;
        for (int g : lv.goals) {
            t.standing[size_t(g)] = 1;
            left += area_of[size_t(g)] >= 0;
        }
        if (!t.search(left)) t.taken = t.most;
        return std::pair{t.taken, int(t.taken.size()) == left};
    };
    // The first asks more of each box: where the second cannot take every
    // box out, neither can it.
    auto [taken_out, whole] = take_out(false);
    if (whole) {
        auto [arriving, whole_arriving] = take_out(true);
        if (whole_arriving) taken_out = arriving;
    } else {
        std::vector<char> stuck(kCells, 0);
        for (int g : lv.goals) stuck[size_t(g)] = area_of[size_t(g)] >= 0;
        for (const auto& [goal, entrance] : taken_out) stuck[size_t(goal)] = 0;
        // Those found on the classic and Sasquatch collections and Microban
        // took at most 1516 expansions and 27439 positions; a search that
        // finds none can roam for seconds.
        auto together = shuffle_out(lv, area_of, stuck, 2000);
        taken_out.insert(taken_out.end(), together.begin(), together.end());
    }
    std::vector<char> standing(kCells, 0);
    for (int g : lv.goals) standing[size_t(g)] = 1;
    for (const auto& [goal, entrance] : taken_out) standing[size_t(goal)] = 0;
    plan.order = pull_order(lv, standing);
    plan.unplanned = int(plan.order.size());
    plan.entrance.assign(plan.order.size(), -1);
    for (auto it = taken_out.rbegin(); it != taken_out.rend(); ++it) {
        plan.order.push_back(it->first);
        plan.entrance.push_back(it->second);
    }
    plan.area_order.assign(plan.areas.size(), {});
    plan.area_planned.assign(plan.areas.size(), true);
    for (size_t k = 0; k < plan.order.size(); ++k) {
        int a = area_of[size_t(plan.order[k])];
        plan.area.push_back(a);
        if (a < 0) continue;
        plan.area_order[size_t(a)].push_back(plan.order[k]);
        if (int(k) < plan.unplanned) plan.area_planned[size_t(a)] = false;
    }
    return plan;
}

std::vector<int> packing_order(const SearchLevel& lv) { return packing_plan(lv).order; }

}  // namespace solver_detail
