// What is worked out about a level before the search: its cells, the push
// distances and dead squares, the goal room and the orders that fill goals.
#include <algorithm>

#include "solver/search_level.h"

#include "solver/packing_order.h"

namespace solver_detail {

std::string read_level(const Board& b, SearchLevel& lv) {
    for (int i = 0; i < kCells; ++i) lv.wall[i] = true;
    int workers = 0;
    for (int x = 0; x < kBoardSide; ++x) {
        for (int y = 0; y < kBoardSide; ++y) {
            int i = cell_index(x, y), p = padded(x, y);
            uint8_t play = b.play[i], under = b.floor[i];
            if (play == 0 || play == kWall || under == kWall) continue;
            lv.wall[p] = false;
            lv.goal[p] = under == kGoal;
            if (lv.goal[p]) lv.goals.push_back(p);
            if (play == kBox) lv.start_boxes.push_back(static_cast<uint16_t>(p));
            if (play == kWorker) ++workers;
        }
    }
    for (int p = 0; p < kCells; ++p) {
        if (!lv.wall[p]) lv.open_rows[p / kSide] |= 1u << (p % kSide);
    }
    lv.first_row = kSide - 1;
    for (int y = 1; y < kSide - 1; ++y) {
        if (!lv.open_rows[y]) continue;
        lv.first_row = std::min(lv.first_row, y);
        lv.last_row = y;
    }
    if (workers != 1) return "the level needs exactly one worker";
    int wi = cell_index(b.worker_x, b.worker_y);
    if (b.play[wi] != kWorker) return "the worker position holds no worker";
    lv.start_worker = padded(b.worker_x, b.worker_y);
    if (lv.start_boxes.empty()) return "the level has no boxes";
    if (lv.start_boxes.size() != lv.goals.size()) return "boxes and goals differ in number";
    if (lv.start_boxes.size() > kMaxBoxes) return "too many boxes";
    std::sort(lv.start_boxes.begin(), lv.start_boxes.end());
    return "";
}

// Pulls a box back from every goal: the pull distance is the fewest pushes
// that bring a box from a cell to that goal, with the other boxes away.
void find_push_distances(SearchLevel& lv) {
    lv.push_distance.assign(lv.goals.size(), std::vector<int>(kCells, kInf));
    for (size_t g = 0; g < lv.goals.size(); ++g) {
        auto& dist = lv.push_distance[g];
        std::vector<int> queue{lv.goals[g]};
        dist[lv.goals[g]] = 0;
        for (size_t head = 0; head < queue.size(); ++head) {
            int box = queue[head];
            for (int d : kOffset) {
                int to = box + d, worker = box + 2 * d;
                if (to < 0 || worker < 0 || worker >= kCells) continue;
                if (lv.wall[to] || lv.wall[worker] || dist[to] != kInf) continue;
                dist[to] = dist[box] + 1;
                queue.push_back(to);
            }
        }
    }
    for (int c = 0; c < kCells; ++c) {
        lv.dead[c] = true;
        if (lv.wall[c]) continue;
        for (const auto& dist : lv.push_distance) {
            if (dist[c] != kInf) lv.dead[c] = false;
        }
    }
}

// The pushes that bring a box from `box` to `target` with the worker
// standing on `worker` beside it, the box keeping to `room` and `blocked`
// cells (walls, other boxes) in everyone's way. Empty when there are none.
std::vector<std::pair<int, int>> push_path(const SearchLevel& lv, const bool* room,
                                           const bool* blocked, int box, int worker, int target) {
    // A state is the box's cell and the side the worker stands on.
    auto side_of = [](int b, int w) {
        for (int k = 0; k < 4; ++k) {
            if (b - kOffset[k] == w) return k;
        }
        return -1;
    };
    int first = side_of(box, worker);
    if (first < 0) return {};
    std::vector<int> came(kCells * 4, -1);
    std::vector<int> queue{box * 4 + first};
    came[box * 4 + first] = box * 4 + first;
    std::vector<uint8_t> reach(kCells);
    std::vector<int> walk;
    for (size_t head = 0; head < queue.size(); ++head) {
        int b = queue[head] / 4, w = b - kOffset[queue[head] % 4];
        if (b == target) {
            std::vector<std::pair<int, int>> path;
            for (int st = queue[head]; came[st] != st; st = came[st]) {
                path.emplace_back(came[st] / 4, st % 4);
            }
            std::reverse(path.begin(), path.end());
            return path;
        }
        std::fill(reach.begin(), reach.end(), 0);
        walk.assign(1, w);
        reach[w] = 1;
        for (size_t k = 0; k < walk.size(); ++k) {
            for (int d : kOffset) {
                int c = walk[k] + d;
                if (lv.wall[c] || blocked[c] || c == b || reach[c]) continue;
                reach[c] = 1;
                walk.push_back(c);
            }
        }
        for (int d = 0; d < 4; ++d) {
            int to = b + kOffset[d], st = to * 4 + d;
            if (!reach[b - kOffset[d]] || lv.wall[to] || blocked[to] || !room[to]) continue;
            if (came[st] >= 0) continue;
            came[st] = queue[head];
            queue.push_back(st);
        }
    }
    return {};
}

namespace {

// The part of the level behind the cells `doors` that holds every goal and
// neither the worker nor a box off a goal; empty when there is none.
std::vector<int> room_behind(const SearchLevel& lv, const std::vector<int>& doors) {
    for (int door : doors) {
        for (int d : kOffset) {
            int start = door + d;
            if (lv.wall[start]) continue;
            std::vector<bool> seen(kCells, false);
            for (int other : doors) seen[other] = true;
            if (seen[start]) continue;
            seen[start] = true;
            std::vector<int> part{start};
            int goals = 0;
            bool excluded = false;
            for (size_t head = 0; head < part.size(); ++head) {
                int c = part[head];
                goals += lv.goal[c];
                excluded |= c == lv.start_worker;
                excluded |= !lv.goal[c] && std::binary_search(lv.start_boxes.begin(),
                                                            lv.start_boxes.end(), uint16_t(c));
                for (int dd : kOffset) {
                    int n = c + dd;
                    if (lv.wall[n] || seen[n]) continue;
                    seen[n] = true;
                    part.push_back(n);
                }
            }
            if (!excluded && goals == int(lv.goals.size())) return part;
        }
    }
    return {};
}

// The goal areas of the packing plan as the rooms, those it plans whole.
void use_goal_areas(SearchLevel& lv) {
    PackingPlan plan = packing_plan(lv);
    for (size_t a = 0; a < plan.areas.size(); ++a) {
        if (!plan.area_planned[a] || plan.area_order[a].empty()) continue;
        int room = int(lv.fill_orders.size());
        for (int c : plan.areas[a].cells) {
            lv.in_room[c] = lv.box_area[c] = true;
            lv.room_of[c] = static_cast<int8_t>(room);
        }
        for (int c : plan.areas[a].entrances) lv.door[c] = true;
        lv.fill_orders.push_back(plan.area_order[a]);
        for (size_t k = 0; k < plan.area_order[a].size(); ++k) lv.order_of[plan.area_order[a][k]] = int(k);
    }
    lv.has_room = lv.open_rooms = !lv.fill_orders.empty();
}

}  // namespace

// Finds a goal room and the order that fills it: the smallest area that
// holds every goal and that one cell, or two side by side, alone join to
// the worker's side. Taken backwards from the full room, each goal that a
// box can still be pushed onto from a door, with the goals after it full,
// comes last.
void find_goal_room(SearchLevel& lv) {
    std::vector<bool> level_floor(kCells, false);
    std::vector<int> queue{lv.start_worker};
    level_floor[lv.start_worker] = true;
    for (size_t head = 0; head < queue.size(); ++head) {
        for (int d : kOffset) {
            int c = queue[head] + d;
            if (lv.wall[c] || level_floor[c]) continue;
            level_floor[c] = true;
            queue.push_back(c);
        }
    }
    auto door_cell = [&](int c) { return level_floor[c] && !lv.goal[c] && c != lv.start_worker; };
    std::vector<int> best_room, best_doors;
    for (int width = 1; width <= 2 && best_room.empty(); ++width) {
        for (int e = 0; e < kCells; ++e) {
            if (!door_cell(e)) continue;
            for (int step : {1, kSide}) {
                std::vector<int> doors{e};
                if (width == 2) {
                    if (!door_cell(e + step)) continue;
                    doors.push_back(e + step);
                } else if (step != 1) {
                    continue;
                }
                auto room = room_behind(lv, doors);
                if (room.empty() || (!best_room.empty() && room.size() >= best_room.size())) continue;
                best_room = room;
                best_doors = doors;
            }
        }
    }
    if (best_room.empty()) {
        use_goal_areas(lv);
        return;
    }
    for (int c : best_room) lv.in_room[c] = lv.box_area[c] = true;
    for (int c : best_doors) lv.door[c] = lv.box_area[c] = true;
    bool filled[kCells] = {};
    for (int g : lv.goals) filled[g] = true;
    auto fillable = [&](int g) {
        for (int e : best_doors) {
            for (int d : kOffset) {
                int outside = e + d;
                if (lv.wall[outside] || lv.box_area[outside]) continue;
                if (!push_path(lv, lv.box_area, filled, e, outside, g).empty()) return true;
            }
        }
        return false;
    };
    std::vector<int> from_last;
    for (size_t left = lv.goals.size(); left > 0; --left) {
        int last = -1;
        for (int g : lv.goals) {
            if (!filled[g]) continue;
            filled[g] = false;
            bool can = fillable(g);
            filled[g] = true;
            if (can) {
                last = g;
                break;
            }
        }
        if (last < 0) break;
        filled[last] = false;
        from_last.push_back(last);
    }
    if (from_last.size() != lv.goals.size()) {
        // No order fills the room: no macro.
        std::fill(lv.in_room, lv.in_room + kCells, false);
        std::fill(lv.door, lv.door + kCells, false);
        std::fill(lv.box_area, lv.box_area + kCells, false);
        use_goal_areas(lv);
        return;
    }
    lv.has_room = true;
    lv.fill_orders.assign(1, std::vector<int>(from_last.rbegin(), from_last.rend()));
    for (size_t k = 0; k < from_last.size(); ++k) lv.order_of[lv.fill_orders[0][k]] = int(k);
}

}  // namespace solver_detail
