// The feature-space search. Every state is filed under its features (boxes
// packed to plan, boxes on goals, pieces of floor, tunnels shut, boxes out
// of plan); the search takes the cells of that
// space in turn and expands the lightest state of each, so a state that
// made progress on any one feature is looked at soon, whatever the others
// say. A move takes one box to any cell it can reach by pushes of its own;
// a move that an advisor picks (the one that best raises a feature) weighs
// nothing, every other one 1, and a state weighs what its path did.
#include "solver/feature_search.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <memory>
#include <unordered_map>

#include "solver/blocks.h"
#include "solver/deadlock_table.h"
#include "solver/deadlocks.h"
#include "solver/matching.h"
#include "solver/out_of_plan.h"
#include "solver/packed_boxes.h"
#include "solver/packing_order.h"
#include "solver/rooms.h"
#include "solver/stages.h"
#include "solver/worker_region.h"

namespace solver_detail {

void playable_rows(const SearchLevel& lv, uint32_t* rows) {
    Scratch s;
    s.lv = &lv;
    s.place_boxes(nullptr, 0);
    s.flood(lv, lv.start_worker);
    std::copy(s.reach_rows, s.reach_rows + kSide, rows);
}

int count_regions(const SearchLevel& lv, const uint32_t* rows, const uint32_t* box_rows,
                  const uint32_t* flooded) {
    uint32_t left[kSide] = {};
    for (int y = lv.first_row; y <= lv.last_row; ++y) left[y] = rows[y] & ~box_rows[y];
    int regions = 0;
    if (flooded) {
        for (int y = lv.first_row; y <= lv.last_row; ++y) left[y] &= ~flooded[y];
        regions = 1;
    }
    const uint32_t floor_rows = ((2u << lv.last_row) - 1) & ~((1u << lv.first_row) - 1);
    for (int y = lv.first_row; y <= lv.last_row; ++y) {
        while (left[y]) {
            // Flood the region of the lowest cell left, a row at a time; a
            // row that grew wakes the rows beside it.
            ++regions;
            uint32_t reach[kSide] = {};
            reach[y] = Scratch::fill_runs(left[y] & (0u - left[y]), left[y]);
            uint32_t todo = (5u << (y - 1)) & floor_rows;
            while (todo) {
                int r = __builtin_ctz(todo);
                todo &= todo - 1;
                uint32_t v = Scratch::fill_runs((reach[r - 1] | reach[r + 1]) & left[r], left[r]);
                if ((v | reach[r]) == reach[r]) continue;
                reach[r] |= v;
                todo |= (5u << (r - 1)) & floor_rows;
            }
            for (int r = lv.first_row; r <= lv.last_row; ++r) left[r] &= ~reach[r];
        }
    }
    return regions;
}

int opened_floor(const SearchLevel& lv, const uint32_t* before, const uint32_t* after, int left) {
    int n = 0;
    for (int y = lv.first_row; y <= lv.last_row; ++y) n += __builtin_popcount(after[y] & ~before[y]);
    bool left_reached = (after[left / kSide] >> (left % kSide)) & 1u;
    return n - (left_reached ? 1 : 0);
}

void Hotspots::build(const SearchLevel& lv, const uint32_t* playable) {
    reach.assign(size_t(kCells) * kSide, 0);
    std::vector<char> seen(kCells);
    std::vector<int> queue;
    auto run = [&](int b, uint32_t* out) {
        pushable_to(lv.goals, [&](int c) { return lv.wall[c] || c == b; }, seen, queue);
        for (int c : queue) out[c / kSide] |= 1u << (c % kSide);
    };
    run(-1, base);
    for (int b = 0; b < kCells; ++b) {
        if (in(playable, b)) run(b, &reach[size_t(b) * kSide]);
    }
}

int Hotspots::disturbed(const SearchLevel& lv, const uint16_t* boxes, int n, int skip, int b) const {
    const uint32_t* r = &reach[size_t(b) * kSide];
    int k = 0;
    for (int i = 0; i < n; ++i) {
        int a = boxes[i];
        if (i == skip || lv.goal[a]) continue;
        k += in(base, a) && !in(r, a);
    }
    return k;
}

namespace {

// A state as stored, its boxes apart; its hash is worked out again from
// them when needed, which costs less than the memory it would take.
struct FeatureNode {
    uint32_t parent;
    uint32_t weight;
    uint16_t h;       // the matching bound, which breaks ties of weight
    uint16_t worker;  // the smallest cell of the worker's region
    uint16_t from, to;  // the box the move took, and where
    uint32_t cell = 0;  // of the feature space
    uint32_t moves = UINT32_MAX;  // its first move in the move pool, once found
    uint16_t n_moves = 0, made = 0;
};

// A move of a state, kept until it is made: the lightest first.
struct StoredMove {
    uint16_t to, worker, h;
    uint8_t box, cost;
    uint8_t side;   // the direction of the move's last push
    bool checked;   // against the learned deadlocks already
};

struct Entry {
    uint32_t weight;
    uint32_t h;
    uint32_t node;
    // The heap's top is the lightest, then the closest to solved.
    bool operator<(const Entry& o) const {
        if (weight != o.weight) return weight > o.weight;
        return h > o.h;
    }
};

struct FeatureCell {
    std::vector<Entry> open;  // a heap
};

// What a state is filed under: boxes packed to plan and boxes on goals at
// all (more is better), pieces of floor, tunnels between rooms that boxes
// shut and boxes out of plan (fewer is better). Boxes standing in passages
// were a feature once: beside the shut tunnels they proved fewer levels.
struct Features {
    int packing = 0, on_goals = 0, regions = 0, rooms = 0, out_of_plan = 0;
};

// Each feature, read so that more is better.
constexpr int kFeatures = 5;
int value_of(const Features& f, int k) {
    switch (k) {
        case 0: return f.packing;
        case 1: return f.on_goals;
        case 2: return -f.regions;
        case 3: return -f.rooms;
        default: return -f.out_of_plan;
    }
}

// A move found for the state being expanded, with what its child is told by.
struct Move {
    int box;  // index into the parent's boxes
    int to;
    int worker;
    int h;
    Features f;
    uint64_t hash;
    int cost;
    int side;
    bool checked = false, dead = false;
    int opened = 0;  // floor the worker reaches after it that it did not before
};

class FeatureSearch {
public:
    FeatureSearch(const SearchLevel& lv, const SolveLimits& limits, FeatureSettings settings)
        : lv_(lv), limits_(limits), settings_(settings) {
        n_ = int(lv.start_boxes.size());
        scratch_.lv = &lv;
        if (!lv.learned) own_learned_ = std::make_unique<DeadlockTable>(lv);
        learned_ = lv.learned ? lv.learned : own_learned_.get();
        plan_ = packing_plan(lv);
        playable_rows(lv, playable_);
        rooms_ = find_rooms(playable_);
        plan_areas_ = plan_areas(lv, plan_.area_order, playable_);
        if (settings_.hotspots) hot_.build(lv, playable_);
        packed_.setup(lv, n_);
        pool_.width = packed_.width();
        table_.assign(1 << 12, kEmptySlot);
        seen_.assign(size_t(kCells) * 4, 0);
        queued_.assign(size_t(kCells) * 4, 0);
    }

    size_t peak_bytes() const { return peak_bytes_; }
    bool out_of_memory() const { return out_of_memory_; }

    SolveStatus run(uint64_t& expanded, std::vector<std::pair<int, int>>& pushes) {
        auto started = std::chrono::steady_clock::now();
        const uint16_t* start = lv_.start_boxes.data();
        scratch_.place_boxes(start, n_);
        int worker = scratch_.flood(lv_, lv_.start_worker);
        matching_->load(lv_, start, n_);
        matching_->solve();
        int h = matching_->total();
        if (h >= kInf) return SolveStatus::unsolvable;
        uint64_t hash = state_hash(lv_, start, n_, worker);
        Features f = features_now();
        uint32_t root = add_node(hash, {kEmpty, 0, uint16_t(h), uint16_t(worker), 0, 0}, start);
        if (root == kEmpty || !file_new(root, f)) return SolveStatus::unknown;

        size_t cursor = 0;
        while (open_count_ > 0) {
            cursor = cursor % cells_.size();
            FeatureCell& cell = cells_[cursor++];
            if (cell.open.empty()) continue;
            std::pop_heap(cell.open.begin(), cell.open.end());
            uint32_t id = cell.open.back().node;
            cell.open.pop_back();
            --open_count_;
            if (nodes_[id].moves == kEmpty) {
                if (++expanded >= limits_.max_nodes) return SolveStatus::unknown;
                if (past_limits(limits_, started, expanded, 15)) return SolveStatus::unknown;
                if (!find_moves(id)) return SolveStatus::unknown;
            }
            uint32_t solved = make_move(id);
            if (out_of_memory_) return SolveStatus::unknown;
            if (solved != kEmpty) {
                trace(solved, pushes);
                return SolveStatus::solved;
            }
        }
        // Every move of every state was made, and only dead states were
        // left out: there is no solution.
        return SolveStatus::unsolvable;
    }

private:
    static constexpr uint32_t kEmpty = UINT32_MAX;
    // A table slot holds the node's id in its low half and the high half of
    // its hash in the other, so a probe rarely has to look at the node. The
    // probe starts at the hash of the boxes alone, known before the worker's
    // region is, so the slot can be fetched while the region is flooded.
    static constexpr uint64_t kEmptySlot = UINT64_MAX;
    static uint64_t slot_of(uint64_t hash, uint32_t id) { return (hash & ~0xFFFFFFFFull) | id; }

    void boxes_of(uint32_t id, uint16_t* boxes) const { packed_.unpack(pool_.item(id), boxes); }

    size_t bytes() const {
        return nodes_.bytes() + pool_.bytes() + table_.capacity() * sizeof(uint64_t) +
               stored_.bytes() + open_bytes_ + learned_->bytes();
    }

    // True when `extra` more bytes stay within the bound.
    bool afford(size_t extra) {
        if (!claim_.claim(bytes() + extra)) {
            out_of_memory_ = true;
            return false;
        }
        peak_bytes_ = std::max(peak_bytes_, bytes() + extra);
        return true;
    }

    // Grows a block array by the blocks `more` items need, within the bound.
    template <class V>
    bool room_in(V& v, size_t more) {
        size_t add = v.blocks_for(more);
        if (add == 0) return true;
        if (!afford(add * v.block_bytes())) return false;
        for (size_t k = 0; k < add; ++k) v.add_block();
        return true;
    }

    uint32_t add_node(uint64_t hash, const FeatureNode& node, const uint16_t* boxes) {
        if (!room_in(nodes_, 1) || !room_in(pool_, 1)) return kEmpty;
        // Filled to three quarters: the tags keep the probes short.
        if ((nodes_.size() + 1) * 4 > table_.size() * 3) {
            // The old table is freed before the new one is made.
            if (!afford(table_.size() * sizeof(uint64_t))) return kEmpty;
            size_t size = table_.size() * 2;
            table_ = std::vector<uint64_t>();
            table_.assign(size, kEmptySlot);
            uint16_t stored[kMaxBoxes];
            for (uint32_t id = 0; id < nodes_.size(); ++id) {
                if (!tabled(id)) continue;
                boxes_of(id, stored);
                insert(state_hash(lv_, stored, n_, nodes_[id].worker), id);
            }
        }
        uint32_t id = uint32_t(nodes_.size());
        nodes_.push(&node);
        uint8_t packed[sizeof(uint16_t) * kMaxBoxes];
        packed_.pack(boxes, packed);
        pool_.push(packed);
        if (tabled(id)) insert(hash, id);
        return id;
    }

    // A start whose boxes all stand on goals is not in the table: the game
    // counts a level solved only by a push, so coming back to that position
    // is a solution, not a state seen before.
    bool tabled(uint32_t id) const { return id != 0 || nodes_[0].h != 0; }

    void insert(uint64_t hash, uint32_t id) {
        size_t mask = table_.size() - 1, slot = (hash ^ lv_.worker_key[nodes_[id].worker]) & mask;
        while (table_[slot] != kEmptySlot) slot = (slot + 1) & mask;
        table_[slot] = slot_of(hash, id);
    }

    void prefetch(uint64_t box_hash) const { __builtin_prefetch(&table_[box_hash & (table_.size() - 1)]); }

    bool known(uint64_t hash, const uint16_t* boxes, int worker) const {
        size_t mask = table_.size() - 1;
        uint64_t tag = hash & ~0xFFFFFFFFull;
        uint8_t packed[sizeof(uint16_t) * kMaxBoxes];
        bool packed_yet = false;
        for (size_t slot = (hash ^ lv_.worker_key[worker]) & mask; table_[slot] != kEmptySlot; slot = (slot + 1) & mask) {
            if ((table_[slot] & ~0xFFFFFFFFull) != tag) continue;
            uint32_t id = uint32_t(table_[slot]);
            if (nodes_[id].worker != worker) continue;
            if (!packed_yet) {
                packed_.pack(boxes, packed);
                packed_yet = true;
            }
            if (std::memcmp(pool_.item(id), packed, pool_.width) == 0) return true;
        }
        return false;
    }

    static uint64_t key_of(const Features& f) {
        auto byte = [](int v) { return uint64_t(std::min(v, 255)); };
        return byte(f.packing) << 32 | byte(f.on_goals) << 24 | byte(f.regions) << 16 |
               byte(f.rooms) << 8 | byte(f.out_of_plan);
    }

    // Files new node `id` in the cell of its features.
    bool file_new(uint32_t id, const Features& f) {
        auto [it, fresh] = cell_of_.try_emplace(key_of(f), int(cells_.size()));
        if (fresh) cells_.emplace_back();
        nodes_[id].cell = uint32_t(it->second);
        return file(id, nodes_[id].weight, nodes_[id].h);
    }

    // Files node `id` in its cell under the weight and bound of the child
    // its next move makes.
    bool file(uint32_t id, uint32_t weight, uint32_t h) {
        auto& open = cells_[nodes_[id].cell].open;
        if (open.size() == open.capacity()) {
            size_t want = std::max<size_t>(16, open.capacity() * 2);
            if (!afford(want * sizeof(Entry))) return false;
            open_bytes_ += (want - open.capacity()) * sizeof(Entry);
            open.reserve(want);
        }
        // A variant weighs the bound in, or breaks ties by hash.
        weight += uint32_t(settings_.bound_weight) * h;
        if (settings_.shuffled) {
            uint16_t boxes[kMaxBoxes];
            boxes_of(id, boxes);
            uint64_t hash = state_hash(lv_, boxes, n_, nodes_[id].worker);
            h = uint32_t((hash + nodes_[id].made) * 0x9E3779B97F4A7C15ull >> 40);
        }
        open.push_back({weight, h, id});
        std::push_heap(open.begin(), open.end());
        ++open_count_;
        return true;
    }

    // The cells box `i` of `boxes` (placed in the scratch, the worker's
    // region in `region`) reaches by pushes of its own: `visit(cell, side,
    // worker)` for each cell and worker region it can be left with, `side`
    // the direction of the push that brought it. `first` holds the
    // directions the first push may take (one bit each). Stops when visit
    // says true; the scratch then still holds the box where visit saw it.
    // `ahead(cell)` is told of each cell before the worker's region there is
    // flooded.
    template <class Visit, class Ahead>
    bool box_moves(const uint16_t* boxes, int i, const uint32_t* region, unsigned first,
                   Visit visit, Ahead ahead) {
        ++mark_;
        int start = boxes[i];
        queue_.clear();
        for (int d = 0; d < 4; ++d) {
            int to = start + kOffset[d];
            if (!((first >> d) & 1u) || !in_rows(region, start - kOffset[d])) continue;
            if (lv_.wall[to] || scratch_.box(to) || lv_.dead[to]) continue;
            queued_[size_t(to) * 4 + size_t(d)] = mark_;
            queue_.push_back(to * 4 + d);
        }
        int at = start;
        // With every other box on a goal, the box reaching a goal ends the
        // level there: the game takes no push after it.
        int others_home = 0;
        for (int k = 0; k < n_; ++k) others_home += k != i && lv_.goal[boxes[k]];
        for (size_t head = 0; head < queue_.size(); ++head) {
            int c = queue_[head] / 4, d = queue_[head] % 4;
            if (seen_[size_t(queue_[head])] == mark_) continue;
            scratch_.move_box(at, c);
            at = c;
            ahead(c);
            int worker = scratch_.flood(lv_, c - kOffset[d]);
            // Every side the worker reaches now is the same state.
            for (int e = 0; e < 4; ++e) {
                if (scratch_.reached(c - kOffset[e])) seen_[size_t(c) * 4 + size_t(e)] = mark_;
            }
            if (visit(c, d, worker)) return true;
            if (others_home == n_ - 1 && lv_.goal[c]) continue;
            for (int e = 0; e < 4; ++e) {
                int to = c + kOffset[e], st = to * 4 + e;
                if (!scratch_.reached(c - kOffset[e])) continue;
                if (lv_.wall[to] || scratch_.box(to) || lv_.dead[to]) continue;
                if (queued_[size_t(st)] == mark_) continue;
                queued_[size_t(st)] = mark_;
                if (!came_.empty()) came_[size_t(st)] = queue_[head];
                queue_.push_back(st);
            }
        }
        scratch_.move_box(at, start);
        return false;
    }

    // The features of the boxes in the scratch, the worker's region flooded.
    Features features_now() const {
        Features f;
        // Each goal area fills in its own order: its goals of the plan from
        // the first that hold a box.
        int area_packed[kMaxBoxes];
        uint32_t filled[kSide] = {};
        for (size_t a = 0; a < plan_.area_order.size(); ++a) {
            int k = 0;
            for (int g : plan_.area_order[a]) {
                if (!scratch_.box(g)) break;
                filled[g / kSide] |= 1u << (g % kSide);
                ++k;
            }
            area_packed[a] = k;
            f.packing += k;
        }
        for (int g : lv_.goals) f.on_goals += scratch_.box(g);
        f.regions = count_regions(lv_, playable_, scratch_.box_rows, scratch_.reach_rows);
        f.rooms = blocked_links(rooms_, scratch_.box_rows);
        f.out_of_plan = out_of_plan(plan_areas_, area_packed, scratch_.box_rows, filled, lv_.first_row,
                                    lv_.last_row);
        // A feature a variant leaves out files nothing and advises nothing.
        const unsigned use = settings_.features;
        if (!(use & 1u)) f.packing = 0;
        if (!(use & 2u)) f.on_goals = 0;
        if (!(use & 4u)) f.regions = 0;
        if (!(use & 8u)) f.rooms = 0;
        if (!(use & 16u)) f.out_of_plan = 0;
        return f;
    }

    // Whether the learned deadlocks condemn `boxes` after a push that left
    // a box on `pushed`, the worker on `worker`; their tables grow only as
    // far as the memory bound leaves room.
    bool lost(const uint16_t* boxes, int pushed, int worker) {
        bool dead = learned_->dead_within(boxes, n_, pushed, worker, bytes(), claim_.bound(),
                                          peak_bytes_, &claim_);
        claim_.hold(bytes());
        return dead;
    }

    // Finds every move of node `id` and keeps them, the lightest first;
    // false when the memory bound came first.
    bool find_moves(uint32_t id) {
        const FeatureNode parent = nodes_[id];
        uint16_t boxes[kMaxBoxes], child[kMaxBoxes];
        boxes_of(id, boxes);
        scratch_.place_boxes(boxes, n_);
        scratch_.flood(lv_, parent.worker);
        uint32_t region[kSide];
        std::copy(scratch_.reach_rows, scratch_.reach_rows + kSide, region);
        Features pf = features_now();
        // A corral that asks for its pushes first: only moves that start
        // with one of them.
        int allowed[kMaxBoxes * 4];
        unsigned first[kMaxBoxes];
        int restricted = corrals_->restrict(lv_, scratch_, boxes, n_, allowed);
        if (restricted == 0) return true;
        std::fill(first, first + n_, restricted < 0 ? 0xFu : 0u);
        for (int k = 0; k < restricted; ++k) first[allowed[k] / 4] |= 1u << (allowed[k] % 4);

        Matching& m = *matching_;
        // Repaired from the matching of the state expanded before, which
        // shares most of its boxes.
        m.prepare(lv_.push_distance, boxes, n_);
        uint64_t box_hash = state_hash(lv_, boxes, n_, parent.worker) ^ lv_.worker_key[parent.worker];
        moves_.clear();
        for (int i = 0; i < n_; ++i) {
            if (!first[i]) continue;
            int from = boxes[i];
            int r = int(std::find(m.cell + 1, m.cell + n_ + 1, from) - m.cell);
            box_moves(boxes, i, region, first[i], [&](int to, int side, int worker) {
                // The box back where it stood is no move, but from a
                // start already solved it solves the level again.
                if (to == from && worker == parent.worker && parent.h != 0) return false;
                uint64_t hash = box_hash ^ lv_.box_key[from] ^ lv_.box_key[to] ^ lv_.worker_key[worker];
                moved_boxes(boxes, n_, i, to, child);
                if (known(hash, child, worker)) return false;
                if (deadlocked(lv_, scratch_, to)) return false;
                int h = m.total_moved(lv_.push_distance, r, to);
                if (h >= kInf) return false;
                bool ask = settings_.check_all;
                if (ask && lost(child, to, to - kOffset[side])) return false;
                moves_.push_back({i, to, worker, h, features_now(), hash,
                                  std::clamp(settings_.unadvised, 1, 255), side, ask});
                if (settings_.explorer) moves_.back().opened = opened_floor(lv_, region, scratch_.reach_rows, from);
                return false;
            }, [&](int to) { prefetch(box_hash ^ lv_.box_key[from] ^ lv_.box_key[to]); });
        }
        // The advisors: for each feature the move that betters it most, and
        // the explorer's, the move that opens the most floor to the worker;
        // the closest to solved among equals. The learned deadlocks are
        // asked only about these here, the costliest test by far; every
        // other move when it is made, which most never are.
        int hot_now[kMaxBoxes] = {};
        if (settings_.hotspots) {
            for (int i = 0; i < n_; ++i) hot_now[i] = hot_.disturbed(lv_, boxes, n_, i, boxes[i]);
        }
        const int advisors = kFeatures + 2;
        for (int a = 0; a < advisors; ++a) {
            if (a == kFeatures && !settings_.explorer) continue;
            if (a == kFeatures + 1 && !settings_.hotspots) continue;
            auto gain = [&](const Move& mv) {
                if (a == kFeatures + 1) {
                    return hot_now[mv.box] ? hot_now[mv.box] - hot_.disturbed(lv_, boxes, n_, mv.box, mv.to) : 0;
                }
                return a == kFeatures ? mv.opened : value_of(mv.f, a) - value_of(pf, a);
            };
            for (;;) {
                int chosen = -1, best = 0;
                for (int k = 0; k < int(moves_.size()); ++k) {
                    const Move& mv = moves_[size_t(k)];
                    int v = gain(mv);
                    if (mv.dead || v <= 0) continue;
                    if (chosen < 0 || v > best || (v == best && mv.h < moves_[size_t(chosen)].h)) {
                        chosen = k;
                        best = v;
                    }
                }
                if (chosen < 0) break;
                Move& mv = moves_[size_t(chosen)];
                if (!mv.checked) {
                    mv.checked = true;
                    moved_boxes(boxes, n_, mv.box, mv.to, child);
                    mv.dead = lost(child, mv.to, mv.to - kOffset[mv.side]);
                    if (mv.dead) continue;
                }
                mv.cost = 0;
                break;
            }
        }
        moves_.erase(std::remove_if(moves_.begin(), moves_.end(), [](const Move& mv) { return mv.dead; }),
                     moves_.end());
        std::sort(moves_.begin(), moves_.end(), [&](const Move& a, const Move& b) {
            if (a.cost != b.cost) return a.cost < b.cost;
            return settings_.shuffled ? a.hash < b.hash : a.h < b.h;
        });
        if (!room_in(stored_, moves_.size())) return false;
        nodes_[id].moves = uint32_t(stored_.size());
        nodes_[id].n_moves = uint16_t(moves_.size());
        for (const Move& mv : moves_) {
            StoredMove sm{uint16_t(mv.to), uint16_t(mv.worker), uint16_t(mv.h), uint8_t(mv.box),
                          uint8_t(mv.cost), uint8_t(mv.side), mv.checked};
            stored_.push(&sm);
        }
        return true;
    }

    // Makes the next move of node `id` and files the child, and the node
    // again while it has moves left; the child when it is solved.
    uint32_t make_move(uint32_t id) {
        if (nodes_[id].made == nodes_[id].n_moves) return kEmpty;
        const FeatureNode parent = nodes_[id];
        const StoredMove mv = stored_[parent.moves + parent.made];
        ++nodes_[id].made;
        if (parent.made + 1 < parent.n_moves) {
            const StoredMove& next = stored_[parent.moves + parent.made + 1];
            if (!file(id, parent.weight + next.cost, next.h)) return kEmpty;
        }
        uint16_t boxes[kMaxBoxes], child[kMaxBoxes];
        boxes_of(id, boxes);
        int from = boxes[mv.box];
        moved_boxes(boxes, n_, mv.box, mv.to, child);
        uint64_t hash = state_hash(lv_, child, n_, mv.worker);
        // Another state may have made the same child since.
        if (known(hash, child, mv.worker)) return kEmpty;
        if (!mv.checked && lost(child, mv.to, mv.to - kOffset[mv.side])) return kEmpty;
        FeatureNode node{id, parent.weight + mv.cost, mv.h, mv.worker, uint16_t(from), mv.to};
        uint32_t added = add_node(hash, node, child);
        if (added == kEmpty) return kEmpty;
        if (mv.h == 0) return added;
        scratch_.place_boxes(child, n_);
        scratch_.flood(lv_, mv.worker);
        file_new(added, features_now());  // the memory bound shows in out_of_memory_
        return kEmpty;
    }

    // The pushes from the start to node `id`: each move is found again
    // among its parent's, down to the same cell and worker region.
    void trace(uint32_t id, std::vector<std::pair<int, int>>& pushes) {
        std::vector<uint32_t> path;
        for (; nodes_[id].parent != kEmpty; id = nodes_[id].parent) path.push_back(id);
        std::reverse(path.begin(), path.end());
        for (uint32_t step : path) {
            const FeatureNode& n = nodes_[step];
            const FeatureNode& p = nodes_[n.parent];
            uint16_t boxes[kMaxBoxes];
            boxes_of(n.parent, boxes);
            scratch_.place_boxes(boxes, n_);
            scratch_.flood(lv_, p.worker);
            uint32_t region[kSide];
            std::copy(scratch_.reach_rows, scratch_.reach_rows + kSide, region);
            int i = int(std::find(boxes, boxes + n_, n.from) - boxes);
            // Each state of the box's search remembers the one before it.
            came_.assign(size_t(kCells) * 4, -1);
            int found = -1;
            box_moves(boxes, i, region, 0xFu, [&](int to, int side, int worker) {
                if (to == n.to && worker == n.worker) {
                    found = to * 4 + side;
                    return true;
                }
                return false;
            }, [](int) {});
            std::vector<std::pair<int, int>> moves;
            for (int st = found; st >= 0; st = came_[size_t(st)]) {
                int c = st / 4, d = st % 4;
                moves.emplace_back(c - kOffset[d], d);
            }
            std::reverse(moves.begin(), moves.end());
            pushes.insert(pushes.end(), moves.begin(), moves.end());
        }
        came_.clear();
    }

    const SearchLevel& lv_;
    const SolveLimits& limits_;
    const FeatureSettings settings_;
    MemoryClaim claim_{limits_};  // this search's part of the memory bound
    int n_ = 0;
    PackingPlan plan_;
    uint32_t playable_[kSide] = {};
    Rooms rooms_;
    PlanAreas plan_areas_;
    Hotspots hot_;
    Scratch scratch_;
    std::unique_ptr<Matching> matching_ = std::make_unique<Matching>();
    std::unique_ptr<Corrals> corrals_ = std::make_unique<Corrals>();
    DeadlockTable* learned_;  // subsets of boxes found lost, shared by the level's searches
    std::unique_ptr<DeadlockTable> own_learned_;  // when the level brings none
    // Blocks of a thousand states: the search also runs beside others
    // within a small part of the bound.
    static constexpr size_t kBlockShift = 10;
    PackedBoxes packed_;
    Blocks<FeatureNode, kBlockShift> nodes_;
    Blocks<uint8_t, kBlockShift> pool_;  // the boxes of each node, packed
    std::vector<uint64_t> table_;
    std::vector<FeatureCell> cells_;
    std::unordered_map<uint64_t, int> cell_of_;
    size_t open_bytes_ = 0, open_count_ = 0, peak_bytes_ = 0;
    bool out_of_memory_ = false;
    std::vector<Move> moves_;
    Blocks<StoredMove, kBlockShift> stored_;
    // The box's own search: marks of the state queued and of the state
    // whose worker region was seen, and the state before each.
    uint32_t mark_ = 0;
    std::vector<uint32_t> seen_, queued_;
    std::vector<int> queue_, came_;
};

}  // namespace

StageOutcome feature_stage(const SearchLevel& lv, const SolveLimits& limits, FeatureSettings settings) {
    StageOutcome out;
    auto search = std::make_unique<FeatureSearch>(lv, limits, settings);
    out.status = search->run(out.nodes, out.pushes);
    out.peak_bytes = search->peak_bytes();
    out.out_of_memory = search->out_of_memory();
    return out;
}

}  // namespace solver_detail
