#include "solver.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <memory>
#include <random>
#include <vector>

#include "puzzle/rules.h"
#include <sys/mman.h>

#include <cstdlib>

namespace {

// The board with a ring of wall around it, so no neighbour test needs a
// bounds check: a push over the board's edge meets a wall, as in the game.
constexpr int kSide = kBoardSide + 2;
constexpr int kCells = kSide * kSide;
constexpr int kMaxBoxes = 64;
constexpr int kInf = 1 << 20;
constexpr int kOffset[4] = {-kSide, kSide, -1, 1};  // up, down, left, right
constexpr char kStep[4] = {'u', 'd', 'l', 'r'};
constexpr int16_t kMoveCode[4] = {kUp, kDown, kLeft, kRight};

int padded(int x, int y) { return (y + 1) * kSide + (x + 1); }

enum class Mode { optimal, any };

struct Level {
    bool wall[kCells] = {};
    bool goal[kCells] = {};
    bool dead[kCells] = {};          // a box here can never reach a goal
    uint32_t open_rows[kSide] = {};  // bit x of row y: (x, y) is no wall
    int first_row = 1, last_row = 0;  // the rows that hold any floor
    std::vector<int> goals;
    std::vector<std::vector<int>> push_distance;  // [goal][cell], kInf if none
    // A goal room: one cell or two, its door, are the only way to every goal.
    bool has_room = false;
    bool in_room[kCells] = {};
    bool door[kCells] = {};
    bool box_area[kCells] = {};  // the room and its door
    std::vector<int> fill_order;  // the room's goals, in the order they are filled
    int order_of[kCells] = {};    // a goal's place in fill_order
    // Without a goal room: the layers in which the goals can be filled.
    int fill_layer[kCells] = {};  // of a goal: 0 fill first, then 1, ...
    std::vector<int> layer_size;  // goals in each layer
    int start_worker = 0;
    std::vector<uint16_t> start_boxes;
    uint64_t box_key[kCells] = {};
    uint64_t worker_key[kCells] = {};
};

std::string read_level(const Board& b, Level& lv) {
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
void find_push_distances(Level& lv) {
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

// True when a box can be pulled away from goal `g` while the goals marked in
// `filled` hold boxes: then it can be pushed onto `g` as the last of them.
bool fillable_last(const Level& lv, int g, const std::vector<bool>& filled) {
    auto open = [&](int c) { return !lv.wall[c] && (c == g || !filled[c]); };
    std::vector<bool> seen(kCells, false);
    std::vector<int> queue{g};
    seen[g] = true;
    for (size_t head = 0; head < queue.size(); ++head) {
        int box = queue[head];
        if (!filled[box]) return true;
        for (int d : kOffset) {
            int to = box + d, worker = box + 2 * d;
            if (worker < 0 || worker >= kCells || !open(to) || !open(worker) || seen[to]) continue;
            seen[to] = true;
            queue.push_back(to);
        }
    }
    return false;
}

// The order in which goals can be filled, in layers: taken backwards from
// the solved level, the goals that can be filled last with all others full
// form the last layer, and so on. Goals out in the open all fall into one
// layer; the goals of a room fill from the far side to the door.
void find_fill_layers(Level& lv) {
    std::vector<bool> filled(kCells, false);
    for (int g : lv.goals) filled[g] = true;
    std::vector<std::vector<int>> from_last;
    size_t left = lv.goals.size();
    while (left > 0) {
        std::vector<int> layer;
        for (int g : lv.goals) {
            if (filled[g] && fillable_last(lv, g, filled)) layer.push_back(g);
        }
        if (layer.empty()) {
            for (int g : lv.goals) {
                if (filled[g]) layer.push_back(g);
            }
        }
        for (int g : layer) filled[g] = false;
        left -= layer.size();
        from_last.push_back(layer);
    }
    lv.layer_size.clear();
    for (size_t k = from_last.size(); k-- > 0;) {
        for (int g : from_last[k]) lv.fill_layer[g] = int(lv.layer_size.size());
        lv.layer_size.push_back(int(from_last[k].size()));
    }
}

// The boxes on goals of a later layer than the first layer with a free
// goal: filled too early, they may shut the way to it.
int early_fills(const Level& lv, const uint16_t* boxes, int n) {
    int on[kMaxBoxes + 1] = {};
    int layers = int(lv.layer_size.size());
    if (layers < 2) return 0;
    for (int i = 0; i < n; ++i) {
        if (lv.goal[boxes[i]]) ++on[lv.fill_layer[boxes[i]]];
    }
    int first_open = 0;
    while (first_open < layers && on[first_open] == lv.layer_size[first_open]) ++first_open;
    int early = 0;
    for (int k = first_open + 1; k < layers; ++k) early += on[k];
    return early;
}

// The pushes that bring a box from `box` to `target` with the worker
// standing on `worker` beside it, the box keeping to `room` and `blocked`
// cells (walls, other boxes) in everyone's way. Empty when there are none.
std::vector<std::pair<int, int>> push_path(const Level& lv, const bool* room, const bool* blocked,
                                           int box, int worker, int target) {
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

// The part of the level behind the cells `doors` that holds every goal and
// neither the worker nor a box off a goal; empty when there is none.
std::vector<int> room_behind(const Level& lv, const std::vector<int>& doors) {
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

// Finds a goal room and the order that fills it: the smallest area that
// holds every goal and that one cell, or two side by side, alone join to
// the worker's side. Taken backwards from the full room, each goal that a
// box can still be pushed onto from a door, with the goals after it full,
// comes last.
void find_goal_room(Level& lv) {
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
    if (best_room.empty()) return;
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
        return;
    }
    lv.has_room = true;
    lv.fill_order.assign(from_last.rbegin(), from_last.rend());
    for (size_t k = 0; k < lv.fill_order.size(); ++k) lv.order_of[lv.fill_order[k]] = int(k);
}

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

    void load(const Level& lv, const uint16_t* boxes, int count) {
        n = count;
        for (int i = 0; i < n; ++i) set_row(lv, i + 1, boxes[i]);
    }
    void set_row(const Level& lv, int i, int box) {
        cell[i] = box;
        for (int j = 0; j < n; ++j) cost[i][j + 1] = lv.push_distance[j][box];
    }

    void solve() {
        std::fill(u, u + n + 1, 0);
        std::fill(v, v + n + 1, 0);
        std::fill(match, match + n + 1, 0);
        for (int i = 1; i <= n; ++i) phase(i);
    }

    // Row `i` got new costs: frees its goal, lowers its potential until the
    // duals hold again, and matches it anew.
    void rematch(int i) {
        for (int j = 1; j <= n; ++j) {
            if (match[j] == i) match[j] = 0;
        }
        int low = 4 * kInf;
        for (int j = 1; j <= n; ++j) low = std::min(low, cost[i][j] - v[j]);
        u[i] = low;
        phase(i);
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

bool in_rows(const uint32_t* rows, int c) { return (rows[c / kSide] >> (c % kSide)) & 1u; }

// The 8 cells around a cell in ring order, each a side neighbour of the next.
constexpr int kRing[8] = {-kSide, -kSide + 1, 1, kSide + 1, kSide, kSide - 1, -1, -kSide - 1};

// The smallest cell of the worker's region after the box on `from` went one
// cell in direction `d`, told from the region before the push (`region`,
// smallest cell `region_min`) where that is sure; -2 when only the box's
// new cell may split the region, -1 when other cases need a flood. `scratch` holds the boxes after the push. The worker now stands
// on `from`; the region only grows past it when a side neighbour of `from`
// is open floor outside the old region, and only splits when the box's new
// cell was in the region and its open neighbours do not all join up around
// it without it.
int region_after_push(const Level& lv, const Scratch& scratch, const uint32_t* region,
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

// A box that can move on neither axis and stands off a goal can never be
// solved. Boxes found frozen are treated as walls while their neighbours are
// examined; a box whose both sides on an axis are dead squares is stuck on
// that axis too, since moving it there loses anyway.
struct FreezeCheck {
    const Level& lv;
    const Scratch& scratch;
    int walled[kMaxBoxes];  // at most every box once
    int n_walled = 0;
    bool off_goal = false;

    FreezeCheck(const Level& level, const Scratch& boxes) : lv(level), scratch(boxes) {}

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

bool deadlocked(const Level& lv, const Scratch& scratch, int moved) {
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
    // else their number (0: the state is lost).
    int restrict(const Level& lv, const Scratch& scratch, const uint16_t* boxes, int n,
                 int* pushes) {
        ++seen_mark;
        int best = -1;
        int found[kMaxBoxes * 4];
        for (int y = lv.first_row; y <= lv.last_row; ++y) {
            uint32_t open = lv.open_rows[y] & ~scratch.box_rows[y] & ~scratch.reach_rows[y];
            for (; open; open &= open - 1) {
                int c = y * kSide + __builtin_ctz(open);
                if (seen[c] == seen_mark) continue;
                int count = examine(lv, scratch, boxes, n, c, found);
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
    int examine(const Level& lv, const Scratch& scratch, const uint16_t* boxes, int n, int start,
                int* found) {
        ++mark;
        int count = 0;
        bool needs_change = false;
        cells[count++] = start;
        in_corral[start] = mark;
        seen[start] = seen_mark;
        for (int head = 0; head < count; ++head) {
            int c = cells[head];
            if (lv.goal[c]) needs_change = true;  // a free goal in the corral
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

// Memory for the search's big arrays, asked for in huge pages where the
// system grants them: lookups land all over the table and the nodes, and
// with small pages most of them also miss the address translation cache.
template <class T>
struct HugeAllocator {
    using value_type = T;
    static constexpr size_t kHuge = size_t(1) << 21;
    HugeAllocator() = default;
    template <class U>
    HugeAllocator(const HugeAllocator<U>&) {}
    static size_t rounded(size_t n) { return (n * sizeof(T) + kHuge - 1) & ~(kHuge - 1); }
    T* allocate(size_t n) {
        if (n * sizeof(T) < kHuge) return std::allocator<T>().allocate(n);
        void* p = std::aligned_alloc(kHuge, rounded(n));
        if (!p) throw std::bad_alloc();
        madvise(p, rounded(n), MADV_HUGEPAGE);
        return static_cast<T*>(p);
    }
    void deallocate(T* p, size_t n) {
        if (n * sizeof(T) < kHuge) {
            std::allocator<T>().deallocate(p, n);
        } else {
            std::free(p);
        }
    }
    template <class U>
    bool operator==(const HugeAllocator<U>&) const {
        return true;
    }
};
template <class T>
using HugeVector = std::vector<T, HugeAllocator<T>>;

struct Node {
    uint64_t hash;
    uint32_t parent;
    uint16_t g, h;
    uint16_t worker;  // the smallest cell of the worker's region
    uint16_t push_from;
    uint8_t push_dir;
    bool closed;
    bool macro;      // the push was followed by the pushes into the goal room
    uint8_t tunnel;  // pushes in the same direction that followed it
};

// The bound's weight when any solution will do: the search goes deep along
// states that look close to solved and comes back for the others only when
// those fail.
constexpr int kGreedyWeight = 3;
// What a box on a goal filled out of its layer costs in the bound.
constexpr int kEarlyFillCost = 4;

struct OpenEntry {
    int f, g;
    uint32_t node;
    bool operator<(const OpenEntry& o) const {
        // Lowest f first; among equals the deepest, which reaches a goal sooner.
        if (f != o.f) return f > o.f;
        return g < o.g;
    }
};

class Search {
public:
    Search(const Level& lv, const SolveLimits& limits, Mode mode, bool macros)
        : lv_(lv), limits_(limits), mode_(mode), macros_(macros) {
        n_ = static_cast<int>(lv.start_boxes.size());
        table_.assign(1 << 12, kEmptySlot);
        nodes_.reserve(1 << 10);
        pool_.reserve(size_t(n_) << 10);
        open_.reserve(1 << 10);
        peak_bytes_ = bytes();
        scratch_.lv = &lv;
    }

    size_t peak_bytes() const { return peak_bytes_; }
    // Every state was searched, but the macros left some out.
    bool macros_left_out() const { return exhausted_ && used_macro_; }
    bool out_of_memory() const { return out_of_memory_; }

    SolveStatus run(uint64_t& expanded, std::vector<std::pair<int, int>>& pushes) {
        auto started = std::chrono::steady_clock::now();
        if (limits_.max_bytes > 0 && bytes() > limits_.max_bytes) {
            out_of_memory_ = true;
            return SolveStatus::unknown;
        }
        const uint16_t* start = lv_.start_boxes.data();
        scratch_.place_boxes(start, n_);
        int worker = scratch_.flood(lv_, lv_.start_worker);
        Matching& m = *matching_;
        m.load(lv_, start, n_);
        m.solve();
        int h = m.total();
        if (h >= kInf) return SolveStatus::unsolvable;
        h += order_penalty(start);
        uint64_t hash = lv_.worker_key[worker];
        for (int i = 0; i < n_; ++i) hash ^= lv_.box_key[start[i]];
        uint32_t root = add_node(hash, start, worker, 0, static_cast<uint16_t>(h), 0, 0, 0);
        if (root == kEmpty) return SolveStatus::unknown;
        push_open(root, 0, h);

        std::vector<uint16_t> child(n_);
        while (!open_.empty()) {
            std::pop_heap(open_.begin(), open_.end());
            OpenEntry top = open_.back();
            open_.pop_back();
            Node& node = nodes_[top.node];
            if (node.closed || node.g != top.g) continue;
            node.closed = true;
            if (node.h == 0 && node.g > 0) {
                trace(top.node, pushes);
                return SolveStatus::solved;
            }
            if (++expanded >= limits_.max_nodes) return SolveStatus::unknown;
            if ((expanded & 4095) == 0 && limits_.max_seconds > 0) {
                std::chrono::duration<double> spent = std::chrono::steady_clock::now() - started;
                if (spent.count() > limits_.max_seconds) return SolveStatus::unknown;
            }
            expand(top.node, child);
            if (out_of_memory_) return SolveStatus::unknown;
        }
        // The macro leaves out states with a box on the door: having
        // searched the rest proves nothing.
        exhausted_ = true;
        return used_macro_ ? SolveStatus::unknown : SolveStatus::unsolvable;
    }

private:
    static constexpr uint32_t kEmpty = UINT32_MAX;
    // A table slot holds the node's id in its low half and the high half of
    // its hash in the other, so a probe rarely has to look at the node. The
    // probe starts at the hash of the boxes alone, known before the worker's
    // region is, so the slot can be fetched early.
    static constexpr uint64_t kEmptySlot = UINT64_MAX;
    static uint64_t slot_of(uint64_t hash, uint32_t id) { return (hash & ~0xFFFFFFFFull) | id; }

    const uint16_t* boxes_of(uint32_t node) const { return &pool_[size_t(node) * n_]; }

    // When any solution will do, boxes on goals filled out of their order
    // count as pushes still to make.
    int order_penalty(const uint16_t* boxes) const {
        return mode_ == Mode::any ? kEarlyFillCost * early_fills(lv_, boxes, n_) : 0;
    }

    // Bytes the big arrays hold now.
    size_t bytes() const {
        return nodes_.capacity() * sizeof(Node) + pool_.capacity() * sizeof(uint16_t) +
               table_.capacity() * sizeof(uint64_t) + open_.capacity() * sizeof(OpenEntry);
    }

    // Makes room for one more node and its open entry, doubling an array
    // that is full, unless the doubling (old and new array side by side
    // while it is copied) would pass the memory bound: false then.
    bool make_room() {
        size_t now = bytes(), extra = 0;
        auto need = [&](auto& v, size_t more) {
            using T = typename std::decay_t<decltype(v)>::value_type;
            if (v.size() + more <= v.capacity()) return;
            extra = std::max(extra, std::max(v.capacity() * 2, v.size() + more) * sizeof(T));
        };
        need(nodes_, 1);
        need(pool_, size_t(n_));
        need(open_, 1);
        if ((nodes_.size() + 1) * 2 > table_.size()) {
            extra = std::max(extra, table_.size() * 2 * sizeof(uint64_t));
        }
        if (extra == 0) return true;
        if (limits_.max_bytes > 0 && now + extra > limits_.max_bytes) {
            out_of_memory_ = true;
            return false;
        }
        peak_bytes_ = std::max(peak_bytes_, now + extra);
        auto grow_to = [](auto& v, size_t more) {
            if (v.size() + more > v.capacity()) v.reserve(std::max(v.capacity() * 2, v.size() + more));
        };
        grow_to(nodes_, 1);
        grow_to(pool_, size_t(n_));
        grow_to(open_, 1);
        peak_bytes_ = std::max(peak_bytes_, bytes());
        return true;
    }

    void push_open(uint32_t node, int g, int h) {
        // The reopened entries of the optimal mode have no room made for
        // them: let them grow the list like any other.
        int f = mode_ == Mode::optimal ? g + h : kGreedyWeight * h + g;
        open_.push_back({f, g, node});
        std::push_heap(open_.begin(), open_.end());
    }

    uint32_t add_node(uint64_t hash, const uint16_t* boxes, int worker, uint32_t parent, uint16_t h,
                      int g, int push_from, int push_dir) {
        if (!make_room()) return kEmpty;
        uint32_t id = static_cast<uint32_t>(nodes_.size());
        nodes_.push_back({hash, parent, static_cast<uint16_t>(g), h, static_cast<uint16_t>(worker),
                          static_cast<uint16_t>(push_from), static_cast<uint8_t>(push_dir), false,
                          false, 0});
        pool_.insert(pool_.end(), boxes, boxes + n_);
        if (nodes_.size() * 2 > table_.size()) {
            grow();
        } else {
            insert(id);
        }
        return id;
    }

    void insert(uint32_t id) {
        const Node& n = nodes_[id];
        size_t mask = table_.size() - 1, slot = (n.hash ^ lv_.worker_key[n.worker]) & mask;
        while (table_[slot] != kEmptySlot) slot = (slot + 1) & mask;
        table_[slot] = slot_of(nodes_[id].hash, id);
    }

    void grow() {
        // Freed first: make_room() counted the new table beside the old.
        size_t size = table_.size() * 2;
        table_ = HugeVector<uint64_t>();
        table_.assign(size, kEmptySlot);
        for (uint32_t id = 0; id < nodes_.size(); ++id) insert(id);
    }

    void prefetch(uint64_t box_hash) const {
        __builtin_prefetch(&table_[box_hash & (table_.size() - 1)]);
    }

    uint32_t find(uint64_t box_hash, uint64_t hash, const uint16_t* boxes, int worker) const {
        size_t mask = table_.size() - 1, slot = box_hash & mask;
        uint64_t tag = hash & ~0xFFFFFFFFull;
        for (; table_[slot] != kEmptySlot; slot = (slot + 1) & mask) {
            if ((table_[slot] & ~0xFFFFFFFFull) != tag) continue;
            uint32_t id = static_cast<uint32_t>(table_[slot]);
            const Node& n = nodes_[id];
            if (n.hash == hash && n.worker == worker &&
                std::memcmp(boxes_of(id), boxes, sizeof(uint16_t) * n_) == 0) {
                return id;
            }
        }
        return kEmpty;
    }

    void expand(uint32_t id, std::vector<uint16_t>& child) {
        const Node parent = nodes_[id];
        uint16_t boxes[kMaxBoxes];  // a copy: adding nodes may move the pool
        std::copy(boxes_of(id), boxes_of(id) + n_, boxes);
        scratch_.place_boxes(boxes, n_);
        scratch_.flood(lv_, parent.worker);
        // The region of the parent, kept apart: flooding children reuses the rows.
        uint32_t region[kSide];
        std::copy(scratch_.reach_rows, scratch_.reach_rows + kSide, region);
        uint64_t box_hash = parent.hash ^ lv_.worker_key[parent.worker];
        int stand[kMaxBoxes * 4], n_stand = 0;
        matching_ready_ = false;
        int restricted = mode_ == Mode::any ? corrals_->restrict(lv_, scratch_, boxes, n_, stand) : -1;
        if (restricted >= 0) {
            n_stand = restricted;
            for (int k = 0; k < n_stand; ++k) {
                int from = boxes[stand[k] / 4], to = from + kOffset[stand[k] % 4];
                prefetch(box_hash ^ lv_.box_key[from] ^ lv_.box_key[to]);
            }
        }
        // Boxes that fill the goal room to plan stay where the macro put them.
        bool planned = macros_ && lv_.has_room && room_filled(boxes, -1) > 0;
        for (int i = 0; i < n_ && restricted < 0; ++i) {
            if (planned && lv_.in_room[boxes[i]]) {
                used_macro_ = true;
                continue;
            }
            for (int d = 0; d < 4; ++d) {
                int from = boxes[i], to = from + kOffset[d];
                if (!scratch_.reached(from - kOffset[d])) continue;
                if (lv_.wall[to] || scratch_.box(to) || lv_.dead[to]) continue;
                stand[n_stand++] = i * 4 + d;
                prefetch(box_hash ^ lv_.box_key[from] ^ lv_.box_key[to]);
            }
        }
        for (int k = 0; k < n_stand; ++k) {
            int i = stand[k] / 4, d = stand[k] % 4;
            int from = boxes[i], to = from + kOffset[d];
            // The scratch boxes follow the push and are put back after it.
            scratch_.move_box(from, to);
            add_child(id, parent, boxes, i, d, region, box_hash, child);
            scratch_.move_box(to, from);
        }
    }

    // Makes the matching that of `boxes`. The one held is that of the node
    // expanded last, which is often this node's parent: then one box moved,
    // and its row alone is matched again.
    void prepare_matching(const uint16_t* boxes) {
        Matching& m = *matching_;
        if (matching_held_ && ++repairs_ < 4096) {
            ++mark_;
            for (int k = 0; k < n_; ++k) stamp_[boxes[k]] = mark_;
            int gone = 0, row = 0;
            for (int r = 1; r <= n_; ++r) {
                if (stamp_[m.cell[r]] != mark_) {
                    ++gone;
                    row = r;
                }
            }
            if (gone == 0) return;
            if (gone == 1) {
                ++mark_;
                for (int r = 1; r <= n_; ++r) stamp_[m.cell[r]] = mark_;
                for (int k = 0; k < n_; ++k) {
                    if (stamp_[boxes[k]] != mark_) m.set_row(lv_, row, boxes[k]);
                }
                m.rematch(row);
                return;
            }
        }
        // Solved afresh now and then, before the potentials drift far.
        repairs_ = 0;
        m.load(lv_, boxes, n_);
        m.solve();
        matching_held_ = true;
    }

    // The bound of the parent's boxes with box `i` moved to `to`.
    int child_bound(const uint16_t* boxes, int i, int to) {
        if (!matching_ready_) {
            prepare_matching(boxes);
            matching_ready_ = true;
        }
        // Repaired in place, then put back for the next child.
        Matching& m = *matching_;
        int r = int(std::find(m.cell + 1, m.cell + n_ + 1, boxes[i]) - m.cell);
        int row[kMaxBoxes + 1], u[kMaxBoxes + 1], v[kMaxBoxes + 1], match[kMaxBoxes + 1];
        std::copy(m.cost[r], m.cost[r] + n_ + 1, row);
        std::copy(m.u, m.u + n_ + 1, u);
        std::copy(m.v, m.v + n_ + 1, v);
        std::copy(m.match, m.match + n_ + 1, match);
        int old_cell = m.cell[r];
        m.set_row(lv_, r, to);
        m.rematch(r);
        int h = m.total();
#ifdef KISTRON_SOLVER_CHECK_REGION
        {
            auto full = std::make_unique<Matching>(m);
            full->solve();
            if (full->total() != h) std::abort();
        }
#endif
        std::copy(row, row + n_ + 1, m.cost[r]);
        m.cell[r] = old_cell;
        std::copy(u, u + n_ + 1, m.u);
        std::copy(v, v + n_ + 1, m.v);
        std::copy(match, match + n_ + 1, m.match);
        return h;
    }

    // Tunnel macro: a box pushed into a tunnel, walls on both sides of it
    // and of the worker, and off a goal, is pushed on until it leaves it.
    int tunnel_steps(int from, int to, int d) const {
        int side = d < 2 ? 1 : kSide, steps = 0;
        for (;;) {
            if (lv_.goal[to] || lv_.door[to]) return steps;
            if (!lv_.wall[to - side] || !lv_.wall[to + side]) return steps;
            if (!lv_.wall[from - side] || !lv_.wall[from + side]) return steps;
            int next = to + kOffset[d];
            if (lv_.wall[next] || scratch_.box(next) || lv_.dead[next] || steps == 200) return steps;
            from = to;
            to = next;
            ++steps;
        }
    }

    void add_child(uint32_t id, const Node& parent, const uint16_t* boxes, int i, int d,
                   const uint32_t* region, uint64_t box_hash, std::vector<uint16_t>& child) {
        int from = boxes[i], to = from + kOffset[d];
        int steps = macros_ ? tunnel_steps(from, to, d) : 0;
        if (steps > 0) {
            used_macro_ = true;
            int end = to + steps * kOffset[d];
            scratch_.move_box(to, end);
            add_child_at(id, parent, boxes, i, d, end - kOffset[d], end, steps, region, box_hash,
                         child);
            scratch_.move_box(end, to);
            return;
        }
        add_child_at(id, parent, boxes, i, d, from, to, 0, region, box_hash, child);
    }

    // The child whose box `i` went in direction `d` and ended on `to`, the
    // worker on `from`, after `steps` pushes more than one.
    void add_child_at(uint32_t id, const Node& parent, const uint16_t* boxes, int i, int d,
                      int from, int to, int steps, const uint32_t* region, uint64_t box_hash,
                      std::vector<uint16_t>& child) {
        if (deadlocked(lv_, scratch_, to)) return;
        if (macros_ && lv_.door[to] && !lv_.box_area[from] &&
            add_macro_child(id, parent, boxes, i, d, from, steps, box_hash, child)) {
            return;
        }
        // The boxes stay sorted: the moved one slides to its place.
        std::copy(boxes, boxes + n_, child.begin());
        int at = i;
        for (; at > 0 && child[at - 1] > to; --at) child[at] = child[at - 1];
        for (; at + 1 < n_ && child[at + 1] < to; ++at) child[at] = child[at + 1];
        child[at] = static_cast<uint16_t>(to);
        int worker = steps > 0 ? scratch_.flood(lv_, from)
                               : region_after_push(lv_, scratch_, region, parent.worker, from, d);
        if (worker == -2) {
            worker = scratch_.joins(from, to) ? std::min<int>(parent.worker, from)
                                              : scratch_.smallest(from);
        } else if (worker < 0) {
            worker = scratch_.flood(lv_, from);
        }
#ifdef KISTRON_SOLVER_CHECK_REGION
        if (worker != scratch_.flood(lv_, from)) std::abort();
        if (!std::is_sorted(child.begin(), child.end())) std::abort();
#endif
        uint64_t child_box_hash = box_hash ^ lv_.box_key[boxes[i]] ^ lv_.box_key[to];
        uint64_t hash = child_box_hash ^ lv_.worker_key[worker];
        int g = parent.g + 1 + steps;
        uint32_t seen = find(child_box_hash, hash, child.data(), worker);
        if (seen != kEmpty) {
            // Any solution will do: a state seen before is not searched again.
            if (mode_ == Mode::any) return;
            Node& old = nodes_[seen];
            if (old.g <= g) return;
            old.g = static_cast<uint16_t>(g);
            old.parent = id;
            old.push_from = static_cast<uint16_t>(boxes[i]);
            old.push_dir = static_cast<uint8_t>(d);
            old.closed = false;
            push_open(seen, g, old.h);
            return;
        }
        int h = child_bound(boxes, i, to);
        if (h >= kInf) return;
        h += order_penalty(child.data());
        uint32_t added =
            add_node(hash, child.data(), worker, id, static_cast<uint16_t>(h), g, boxes[i], d);
        if (added == kEmpty) return;
        nodes_[added].tunnel = static_cast<uint8_t>(steps);
        push_open(added, g, h);
    }

    // The room's goals that the boxes other than box `i` fill: the first
    // of fill_order, in that order, or -1 when the room is not filled to plan.
    int room_filled(const uint16_t* boxes, int i) const {
        int count = 0, highest = -1;
        for (int k = 0; k < n_; ++k) {
            if (k == i || !lv_.in_room[boxes[k]]) continue;
            if (!lv_.goal[boxes[k]]) return -1;
            ++count;
            highest = std::max(highest, lv_.order_of[boxes[k]]);
        }
        return highest < count ? count : -1;
    }

    // The pushes after box `i` of `boxes` went onto the door cell `door`,
    // the worker on `worker`, that take it to the next goal of the room;
    // empty if none.
    std::vector<std::pair<int, int>> macro_pushes(const uint16_t* boxes, int i, int door,
                                                  int worker) const {
        int filled = room_filled(boxes, i);
        if (filled < 0 || filled >= int(lv_.fill_order.size())) return {};
        auto blocked = std::make_unique<bool[]>(kCells);
        for (int k = 0; k < n_; ++k) {
            if (k != i) blocked[boxes[k]] = true;
        }
        return push_path(lv_, lv_.box_area, blocked.get(), door, worker,
                         lv_.fill_order[size_t(filled)]);
    }

    // Goal room macro: a box pushed onto a door cell goes on to the room's
    // next goal in one move, the room filled to plan. False when it cannot;
    // then the push stands as it is.
    bool add_macro_child(uint32_t id, const Node& parent, const uint16_t* boxes, int i, int d,
                         int worker_from, int steps, uint64_t box_hash,
                         std::vector<uint16_t>& child) {
        // The scratch boxes hold this box on the door already.
        int door = worker_from + kOffset[d];
        auto path = macro_pushes(boxes, i, door, worker_from);
        if (path.empty()) return false;
        int from = boxes[i], target = path.back().first + kOffset[path.back().second];
        std::copy(boxes, boxes + n_, child.begin());
        int at = i;
        for (; at > 0 && child[at - 1] > target; --at) child[at] = child[at - 1];
        for (; at + 1 < n_ && child[at + 1] < target; ++at) child[at] = child[at + 1];
        child[at] = static_cast<uint16_t>(target);
        scratch_.move_box(door, target);
        int worker = scratch_.flood(lv_, path.back().first);
        scratch_.move_box(target, door);
        uint64_t child_box_hash = box_hash ^ lv_.box_key[from] ^ lv_.box_key[target];
        uint64_t hash = child_box_hash ^ lv_.worker_key[worker];
        used_macro_ = true;
        if (find(child_box_hash, hash, child.data(), worker) != kEmpty) return true;
        int h = child_bound(boxes, i, target);
        if (h >= kInf) return true;
        int g = parent.g + 1 + steps + int(path.size());
        uint32_t added = add_node(hash, child.data(), worker, id, static_cast<uint16_t>(h), g, from, d);
        if (added == kEmpty) return true;
        nodes_[added].macro = true;
        nodes_[added].tunnel = static_cast<uint8_t>(steps);
        push_open(added, g, h);
        return true;
    }

    void trace(uint32_t id, std::vector<std::pair<int, int>>& pushes) const {
        for (; nodes_[id].g > 0; id = nodes_[id].parent) {
            const Node& n = nodes_[id];
            if (n.macro) {
                const uint16_t* boxes = boxes_of(n.parent);
                int i = int(std::find(boxes, boxes + n_, n.push_from) - boxes);
                int worker = n.push_from + n.tunnel * kOffset[n.push_dir];
                auto path = macro_pushes(boxes, i, worker + kOffset[n.push_dir], worker);
                pushes.insert(pushes.end(), path.rbegin(), path.rend());
            }
            for (int k = n.tunnel; k > 0; --k) {
                pushes.emplace_back(n.push_from + k * kOffset[n.push_dir], n.push_dir);
            }
            pushes.emplace_back(n.push_from, n.push_dir);
        }
        std::reverse(pushes.begin(), pushes.end());
    }

    const Level& lv_;
    const SolveLimits& limits_;
    const Mode mode_;
    const bool macros_;  // tunnel and goal room macros: fewer states, and not all
    int n_ = 0;
    size_t peak_bytes_ = 0;
    bool out_of_memory_ = false;
    bool used_macro_ = false;
    bool exhausted_ = false;
    // The matching of the node being expanded, solved at most once for it.
    std::unique_ptr<Matching> matching_ = std::make_unique<Matching>();
    std::unique_ptr<Corrals> corrals_ = std::make_unique<Corrals>();
    bool matching_ready_ = false;
    bool matching_held_ = false;  // matching_ is solved for the boxes in its rows
    int repairs_ = 0;
    uint32_t mark_ = 0;
    std::unique_ptr<uint32_t[]> stamp_ = std::make_unique<uint32_t[]>(kCells);
    Scratch scratch_;
    HugeVector<Node> nodes_;
    HugeVector<uint16_t> pool_;
    HugeVector<uint64_t> table_;
    HugeVector<OpenEntry> open_;  // a heap, best entry first
};

// Turns the pushes into steps and pushes, walking the shortest way to each.
std::string spell_out(const Level& lv, const std::vector<std::pair<int, int>>& pushes) {
    std::vector<uint16_t> boxes = lv.start_boxes;
    int worker = lv.start_worker;
    std::string lurd;
    for (auto [from, d] : pushes) {
        bool box_at[kCells] = {};
        for (uint16_t b : boxes) box_at[b] = true;
        int target = from - kOffset[d];
        std::vector<int> came(kCells, -1);
        std::vector<int> queue{worker};
        came[worker] = worker;
        for (size_t head = 0; head < queue.size() && came[target] < 0; ++head) {
            int c = queue[head];
            for (int dd : kOffset) {
                int n = c + dd;
                if (lv.wall[n] || box_at[n] || came[n] >= 0) continue;
                came[n] = c;
                queue.push_back(n);
            }
        }
        if (came[target] < 0) break;  // cannot happen; the replay check would fail
        std::string walk;
        for (int c = target; c != worker; c = came[c]) {
            int step = c - came[c];
            for (int k = 0; k < 4; ++k) {
                if (kOffset[k] == step) walk += kStep[k];
            }
        }
        lurd.append(walk.rbegin(), walk.rend());
        lurd += static_cast<char>(kStep[d] - 'a' + 'A');
        *std::find(boxes.begin(), boxes.end(), from) = static_cast<uint16_t>(from + kOffset[d]);
        worker = from;
    }
    return lurd;
}


SolveResult solve(const Board& start, const SolveLimits& limits, Mode mode) {
    auto started = std::chrono::steady_clock::now();
    SolveResult result;
    auto level = std::make_unique<Level>();
    result.note = read_level(start, *level);
    if (!result.note.empty()) {
        result.status = SolveStatus::invalid;
        return result;
    }
    find_push_distances(*level);
    if (mode == Mode::any) find_goal_room(*level);
    if (mode == Mode::any && !level->has_room) find_fill_layers(*level);
    std::mt19937_64 random(20240601);
    for (int c = 0; c < kCells; ++c) {
        level->box_key[c] = random();
        level->worker_key[c] = random();
    }

    auto search = std::make_unique<Search>(*level, limits, mode, mode == Mode::any);
    std::vector<std::pair<int, int>> pushes;
    result.status = search->run(result.nodes, pushes);
    result.peak_bytes = search->peak_bytes();
    SolveLimits rest = limits;
    if (search->macros_left_out()) {
        // Only a search of every state can prove there is no solution.
        std::chrono::duration<double> spent = std::chrono::steady_clock::now() - started;
        rest.max_seconds = limits.max_seconds > 0 ? limits.max_seconds - spent.count() : 0;
        search.reset();
        if (limits.max_seconds <= 0 || rest.max_seconds > 0) {
            search = std::make_unique<Search>(*level, rest, mode, false);
            result.status = search->run(result.nodes, pushes);
            result.peak_bytes = std::max(result.peak_bytes, search->peak_bytes());
        }
    }
    if (search && search->out_of_memory()) result.note = "the memory bound was reached";
    search.reset();
    if (result.status == SolveStatus::solved) {
        result.lurd = spell_out(*level, pushes);
        if (!replay_solves(start, result.lurd)) {
            result.status = SolveStatus::invalid;
            result.note = "internal error: the solution does not replay";
        }
        SolutionFigures figures = solution_figures(start, result.lurd);
        result.pushes = figures.pushes;
        result.moves = figures.moves;
        result.box_changes = figures.box_changes;
    }
    std::chrono::duration<double> spent = std::chrono::steady_clock::now() - started;
    result.seconds = spent.count();
    return result;
}


int direction_of(char c) {
    switch (c) {
        case 'u':
        case 'U':
            return 0;
        case 'd':
        case 'D':
            return 1;
        case 'l':
        case 'L':
            return 2;
        case 'r':
        case 'R':
            return 3;
        default:
            return -1;
    }
}

}  // namespace

SolveResult solve_board(const Board& start, const SolveLimits& limits) {
    return solve(start, limits, Mode::optimal);
}

SolveResult find_solution(const Board& start, const SolveLimits& limits) {
    return solve(start, limits, Mode::any);
}

Board board_from_rows(const std::vector<std::string>& rows) {
    Board b;
    for (int i = 0; i < kBoardCells; ++i) b.play[i] = b.floor[i] = kFloor;
    for (int y = 0; y < int(rows.size()) && y < kBoardSide; ++y) {
        for (int x = 0; x < int(rows[y].size()) && x < kBoardSide; ++x) {
            int i = cell_index(x, y);
            switch (rows[y][x]) {
                case '#':
                    b.play[i] = b.floor[i] = kWall;
                    break;
                case '.':
                    b.play[i] = b.floor[i] = kGoal;
                    break;
                case '$':
                case '*':
                    b.play[i] = kBox;
                    b.floor[i] = rows[y][x] == '*' ? kGoal : kFloor;
                    break;
                case '@':
                case '+':
                    b.play[i] = kWorker;
                    b.floor[i] = rows[y][x] == '+' ? kGoal : kFloor;
                    b.worker_x = int16_t(x);
                    b.worker_y = int16_t(y);
                    break;
                default:
                    break;
            }
        }
    }
    return b;
}

bool replay_solves(const Board& start, const std::string& lurd) {
    Board b = start;
    for (size_t i = 0; i < lurd.size(); ++i) {
        int d = direction_of(lurd[i]);
        if (d < 0) return false;
        MoveOutcome out = apply_move(b, kMoveCode[d]);
        bool push = lurd[i] >= 'A' && lurd[i] <= 'Z';
        if (out.result == kBlocked || out.pushed != push) return false;
        b.worker_x = out.to_x;
        b.worker_y = out.to_y;
        bool last = i + 1 == lurd.size();
        if ((out.result == kSolved) != last) return false;
    }
    return !lurd.empty();
}

SolutionFigures solution_figures(const Board& start, const std::string& lurd) {
    SolutionFigures f;
    Board b = start;
    int last_box_x = -1, last_box_y = -1;
    for (char c : lurd) {
        int d = direction_of(c);
        if (d < 0) break;
        MoveOutcome out = apply_move(b, kMoveCode[d]);
        if (out.result == kBlocked) break;
        ++f.moves;
        if (out.pushed) {
            ++f.pushes;
            // The pushed box stood where the worker now is.
            if (f.pushes > 1 && (out.to_x != last_box_x || out.to_y != last_box_y)) ++f.box_changes;
            last_box_x = out.box_x;
            last_box_y = out.box_y;
        }
        b.worker_x = out.to_x;
        b.worker_y = out.to_y;
    }
    return f;
}

const char* status_name(SolveStatus status) {
    switch (status) {
        case SolveStatus::solved:
            return "solved";
        case SolveStatus::unsolvable:
            return "unsolvable";
        case SolveStatus::unknown:
            return "unknown";
        case SolveStatus::invalid:
            return "invalid";
    }
    return "?";
}
