// The search backwards from the solved position by pulls, alone or meeting
// a search forwards by pushes from the start. A pull undone is a push, so a
// path of pulls from a solved position to the start, read backwards, is a
// solution; where the two searches reach the same state the forward pushes
// and the undone pulls join into one.
#include <algorithm>
#include <chrono>
#include <cstring>
#include <memory>
#include <vector>

#include "solver/blocks.h"
#include "solver/deadlock_table.h"
#include "solver/deadlocks.h"
#include "solver/matching.h"
#include "solver/packed_boxes.h"
#include "solver/search_level.h"
#include "solver/stages.h"
#include "solver/worker_region.h"

namespace solver_detail {
namespace {

// The bound's weight forwards, as the forward greedy search has it.
constexpr int kForwardWeight = 3;
// Backwards states are expanded this many times as often as forwards: the
// backward search is the stronger one (one to one the two together solved
// 24 classic levels at 10 s where the backward search alone solved 29).
constexpr uint64_t kBackwardTurns = 4;
constexpr uint32_t kNone = UINT32_MAX;
constexpr uint64_t kEmptySlot = UINT64_MAX;

// A state as stored, its boxes apart; its hash is worked out again from them
// when needed, which costs less than the memory it would take, and the push
// that led to it from its parent's boxes and its own.
struct HalfNode {
    uint32_t parent;
    uint16_t worker;  // the smallest cell of the worker's region
    uint16_t g;
};

// One direction of the search: its states, their boxes, the table that
// finds a state again, and the states still to expand.
struct Side {
    bool backward = false;
    const std::vector<std::vector<int>>* distance = nullptr;  // the bound's costs
    const bool* dead = nullptr;  // cells a box of this direction never uses
    Blocks<HalfNode> nodes;
    Blocks<uint8_t> pool;  // the boxes of each node, packed
    std::vector<uint64_t> table;  // the hash's high half, the node's id
    BlockHeap<OpenEntry> open;   // best first
    uint64_t expanded = 0;

    size_t bytes() const {
        return nodes.bytes() + pool.bytes() +
               table.capacity() * sizeof(uint64_t) + open.bytes();
    }
};

// Pull distances: the fewest pulls that bring a box from a cell to each
// start cell, the other boxes away, are the fewest pushes from that start
// cell to the cell.
std::vector<std::vector<int>> pull_distances(const SearchLevel& lv) {
    std::vector<std::vector<int>> all(lv.start_boxes.size(), std::vector<int>(kCells, kInf));
    for (size_t s = 0; s < lv.start_boxes.size(); ++s) {
        auto& dist = all[s];
        std::vector<int> queue{lv.start_boxes[s]};
        dist[lv.start_boxes[s]] = 0;
        for (size_t head = 0; head < queue.size(); ++head) {
            int box = queue[head];
            for (int d : kOffset) {
                int to = box + d, worker = box - d;
                if (to < 0 || to >= kCells || worker < 0 || worker >= kCells) continue;
                if (lv.wall[to] || lv.wall[worker] || dist[to] != kInf) continue;
                dist[to] = dist[box] + 1;
                queue.push_back(to);
            }
        }
    }
    return all;
}

class Bidirectional {
public:
    Bidirectional(const SearchLevel& lv, const SolveLimits& limits, bool forward,
                  PullSettings settings)
        : lv_(lv), limits_(limits), forward_(forward), settings_(settings),
          n_(int(lv.start_boxes.size())) {
        pull_distance_ = pull_distances(lv);
        packed_.setup(lv, n_);
        for (int c = 0; c < kCells; ++c) {
            back_dead_[c] = true;
            if (lv.wall[c]) continue;
            for (const auto& dist : pull_distance_) {
                if (dist[c] != kInf) back_dead_[c] = false;
            }
        }
        side_[0].distance = &lv.push_distance;
        side_[0].dead = lv.dead;
        side_[1].backward = true;
        side_[1].distance = &pull_distance_;
        side_[1].dead = back_dead_;
        for (Side& s : side_) {
            s.table.assign(1 << 10, kEmptySlot);
            s.pool.width = packed_.width();
        }
        scratch_.lv = &lv;
    }

    StageOutcome run() {
        started_ = std::chrono::steady_clock::now();
        out_.status = seed();
        while (out_.status == SolveStatus::unknown && !out_.out_of_memory && !out_of_time_) {
            // The side that has expanded fewer states goes next; the forward
            // side waits when the backward search runs alone.
            int s = !forward_ || side_[1].expanded < side_[0].expanded * kBackwardTurns ? 1 : 0;
            Side& me = side_[s];
            if (me.open.empty()) {
                // Every state this side can reach was searched, none met
                // the other: there is no solution.
                out_.status = SolveStatus::unsolvable;
                break;
            }
            OpenEntry top = me.open.pop();
            ++me.expanded;
            if (++out_.nodes >= limits_.max_nodes) break;
            if (past_limits(limits_, started_, out_.nodes, 1023)) break;
            expand(s, top.node);
        }
        out_.peak_bytes = peak_bytes_;
        return out_;
    }

private:
    void boxes_of(const Side& s, uint32_t id, uint16_t* boxes) const {
        packed_.unpack(s.pool.item(id), boxes);
    }

    // The roots: the start forwards; backwards every solved position, one
    // for each region of free floor beside a box, the worker's region after
    // the last push of any solution.
    SolveStatus seed() {
        // A start whose boxes all stand on goals is one of the roots
        // backwards too; the two never meet there, since a solution takes
        // at least one push, only by a push or pull that leads to it.
        std::vector<uint16_t> goals(lv_.goals.begin(), lv_.goals.end());
        std::sort(goals.begin(), goals.end());
        const uint16_t* start = lv_.start_boxes.data();
        scratch_.place_boxes(start, n_);
        int worker = scratch_.flood(lv_, lv_.start_worker);
        int h = bound_of(side_[0], start);
        if (h >= kInf) return SolveStatus::unsolvable;
        if (!add(side_[0], hash_of(start, worker), start, worker, kNone, 0, h)) {
            return SolveStatus::unknown;
        }
        scratch_.place_boxes(goals.data(), n_);
        h = bound_of(side_[1], goals.data());
        if (h >= kInf) return SolveStatus::unsolvable;
        std::vector<bool> covered(kCells, false);
        for (uint16_t box : goals) {
            for (int d : kOffset) {
                int c = box + d;
                if (lv_.wall[c] || scratch_.box(c) || covered[c]) continue;
                int region = scratch_.flood(lv_, c);
                for (int k = 0; k < kCells; ++k) covered[k] = covered[k] || scratch_.reached(k);
                if (!add(side_[1], hash_of(goals.data(), region), goals.data(), region, kNone, 0, h)) {
                    return SolveStatus::unknown;
                }
            }
        }
        return SolveStatus::unknown;
    }

    uint64_t hash_of(const uint16_t* boxes, int worker) const {
        return state_hash(lv_, boxes, n_, worker);
    }

    int bound_of(const Side& s, const uint16_t* boxes) {
        auto m = std::make_unique<Matching>();
        m->load(*s.distance, boxes, n_);
        m->solve();
        return m->total();
    }

    // The bound with the box on `box` of the state side `s` expands moved
    // to `to`.
    int child_bound(int s, int box, int to) {
        Matching& m = *matching_[s];
        int r = int(std::find(m.cell + 1, m.cell + n_ + 1, box) - m.cell);
        return m.total_moved(*side_[s].distance, r, to);
    }

    // A state's first slot in side `s`'s table, told by its boxes alone
    // (`hash` less the worker's key), so that it is known, and fetched
    // into the cache, before the worker's region is flooded. The low half
    // of the hash scaled to the table's size, which need not be a power of
    // two: near the memory bound the table grows by less than double.
    size_t first_slot(const Side& s, uint64_t boxes_hash) const {
        return size_t((boxes_hash & 0xFFFFFFFFull) * s.table.size() >> 32);
    }
    static size_t next_slot(const Side& s, size_t slot) { return slot + 1 == s.table.size() ? 0 : slot + 1; }

    // The state of `packed` boxes, the worker in `worker`'s region, with
    // that `hash`, if side `s` holds it.
    uint32_t find(const Side& s, uint64_t hash, const uint8_t* packed, int worker) const {
        uint64_t tag = hash & ~0xFFFFFFFFull;
        for (size_t slot = first_slot(s, hash ^ lv_.worker_key[worker]);
             s.table[slot] != kEmptySlot; slot = next_slot(s, slot)) {
            if ((s.table[slot] & ~0xFFFFFFFFull) != tag) continue;
            uint32_t id = uint32_t(s.table[slot]);
            if (s.nodes[id].worker == worker &&
                std::memcmp(s.pool.item(id), packed, s.pool.width) == 0) {
                return id;
            }
        }
        return kNone;
    }

    void insert(Side& s, uint32_t id, uint64_t hash) {
        size_t slot = first_slot(s, hash ^ lv_.worker_key[s.nodes[id].worker]);
        while (s.table[slot] != kEmptySlot) slot = next_slot(s, slot);
        s.table[slot] = (hash & ~0xFFFFFFFFull) | id;
    }

    // What the search holds: both sides' arrays and the learned deadlocks
    // the forward side asks.
    size_t held() const {
        size_t learned = forward_ && lv_.learned ? lv_.learned->bytes() : 0;
        return side_[0].bytes() + side_[1].bytes() + learned;
    }

    // Whether the learned deadlocks prove the forward state of `boxes`,
    // just pushed onto `pushed` by the worker now on `worker`, lost; their
    // tables grow only into what the memory bound leaves. Of the classic 90
    // at 10 s the search from both ends proved 27 with them, 24 without.
    bool lost(const uint16_t* boxes, int pushed, int worker) {
        if (!lv_.learned) return false;
        bool dead = lv_.learned->dead_within(boxes, n_, pushed, worker, held(), claim_.bound(),
                                             peak_bytes_, &claim_);
        claim_.hold(held());
        return dead;
    }

    // Room for one more state on side `s`: a block more for a full one, and
    // a doubled table, unless both sides' arrays (the old and new table side
    // by side while it is copied) would pass the memory bound. A table that
    // cannot double fills on to nine tenths first: longer probes, but the
    // rest of the bound is searched rather than left unused.
    bool make_room(Side& s) {
        size_t now = held(), blocks = 0;
        if (s.nodes.full()) blocks += s.nodes.block_bytes() + s.pool.block_bytes();
        if (s.open.full()) blocks += s.open.block_bytes();
        // Filled to three quarters: the probes stay within a cache line or
        // two, and a table of half the size holds as many states.
        bool grow_table = (s.nodes.size() + 1) * 4 > s.table.size() * 3;
        // The old table is freed before the new one is made. It grows by
        // double, or by half or a quarter, whichever lets the most states
        // be kept within the bound: a table much larger than the states
        // that still fit beside it holds memory that no state uses.
        size_t table_extra = 0, new_size = s.table.size();
        if (grow_table) {
            grow_table = false;
            size_t states = s.nodes.size() + 1, size = s.table.size();
            size_t room = claim_.bound();
            if (limits_.own_max_bytes > 0) room = std::min(room, limits_.own_max_bytes);
            room = room > now + blocks ? room - now - blocks : 0;
            // What a state takes beside the table: its node, boxes and open entry.
            size_t per_state = std::max<size_t>(
                1, (s.nodes.bytes() + s.pool.bytes() + s.open.bytes()) / states);
            auto kept = [&](size_t more) {
                size_t bytes = more * sizeof(uint64_t);
                if (limits_.max_bytes > 0 && bytes > room) return size_t(0);
                size_t fit = limits_.max_bytes > 0 ? states + (room - bytes) / per_state : SIZE_MAX;
                return std::min(fit, (size + more) / 10 * 9);
            };
            size_t best = kept(0), best_more = 0;
            for (size_t quarters : {4, 2, 1}) {
                size_t more = size / 4 * quarters;
                if (kept(more) > best) {
                    best = kept(more);
                    best_more = more;
                }
            }
            if (best_more > 0 && claim_.claim(now + blocks + best_more * sizeof(uint64_t))) {
                table_extra = best_more * sizeof(uint64_t);
                new_size = size + best_more;
                grow_table = true;
            }
            if (!grow_table && states * 10 > size * 9) {
                out_.out_of_memory = true;
                return false;
            }
        }
        size_t extra = blocks + table_extra;
        if (!grow_table && !claim_.claim(now + extra)) {
            out_.out_of_memory = true;
            return false;
        }
        peak_bytes_ = std::max(peak_bytes_, now + extra);
        if (s.nodes.full()) {
            s.nodes.add_block();
            s.pool.add_block();
        }
        if (s.open.full()) s.open.add_block();
        if (grow_table) {
            s.table = std::vector<uint64_t>();
            s.table.assign(new_size, kEmptySlot);
            uint16_t boxes[kMaxBoxes];
            for (uint32_t id = 0; id < s.nodes.size(); ++id) {
                // Copying a table of millions of states takes seconds, the
                // more so on a busy machine: the cap and a stop are looked
                // at on the way, and the search ends unknown.
                if ((id & 0xFFFF) == 0 && past_limits(limits_, started_)) {
                    out_of_time_ = true;
                    return false;
                }
                boxes_of(s, id, boxes);
                insert(s, id, hash_of(boxes, s.nodes[id].worker));
            }
        }
        claim_.hold(held());
        return true;
    }

    bool add(Side& s, uint64_t hash, const uint16_t* boxes, int worker, uint32_t parent, int g,
             int h) {
        if (!make_room(s)) return false;
        uint32_t id = uint32_t(s.nodes.size());
        HalfNode node{parent, uint16_t(worker), uint16_t(std::min(g, 0xFFFF))};
        s.nodes.push(&node);
        uint8_t packed[sizeof(uint16_t) * kMaxBoxes];
        packed_.pack(boxes, packed);
        s.pool.push(packed);
        insert(s, id, hash);
        // Ties go to the deepest state, or shuffled by the hash's top bits.
        int tie = settings_.shuffled ? int(hash >> 44) : g;
        s.open.push({(s.backward ? settings_.weight : kForwardWeight) * h + g, tie, id});
        return true;
    }

    void expand(int s, uint32_t id) {
        Side& me = side_[s];
        const HalfNode node = me.nodes[id];
        uint16_t boxes[kMaxBoxes], child[kMaxBoxes];
        boxes_of(me, id, boxes);
        const uint64_t node_hash = hash_of(boxes, node.worker);
        scratch_.place_boxes(boxes, n_);
        scratch_.flood(lv_, node.worker);
        uint32_t region[kSide];
        std::copy(scratch_.reach_rows, scratch_.reach_rows + kSide, region);
        bool matched = false;
        // Forwards a corral may leave only the pushes into it worth searching.
        int moves[kMaxBoxes * 4];
        int n_moves = me.backward ? -1 : corrals_.restrict(lv_, scratch_, boxes, n_, moves);
        if (n_moves < 0) {
            n_moves = 0;
            for (int k = 0; k < n_ * 4; ++k) moves[n_moves++] = k;
        }
        for (int k = 0; k < n_moves; ++k) {
            int i = moves[k] / 4, d = moves[k] % 4;
            // Forwards the worker stands behind the box and it moves on;
            // backwards he stands on `to` and steps on to `beyond`.
            int from = boxes[i], to = from + kOffset[d], beyond = to + kOffset[d];
            if (me.backward) {
                if (!in_rows(region, to) || lv_.wall[beyond] || scratch_.box(beyond)) continue;
            } else {
                if (!in_rows(region, from - kOffset[d])) continue;
                if (lv_.wall[to] || scratch_.box(to)) continue;
            }
            if (me.dead[to]) continue;
            scratch_.move_box(from, to);
            if (me.backward || !deadlocked(lv_, scratch_, to)) {
                if (!matched) {
                    matching_[s]->prepare(*me.distance, boxes, n_);
                    matched = true;
                }
                uint64_t boxes_hash = node_hash ^ lv_.worker_key[node.worker] ^
                                      lv_.box_key[from] ^ lv_.box_key[to];
                __builtin_prefetch(&me.table[first_slot(me, boxes_hash)]);
                if (forward_) {
                    const Side& other = side_[1 - s];
                    __builtin_prefetch(&other.table[first_slot(other, boxes_hash)]);
                }
                moved_boxes(boxes, n_, i, to, child);
                int worker = scratch_.flood(lv_, me.backward ? beyond : from);
                uint64_t hash = boxes_hash ^ lv_.worker_key[worker];
                // Backwards the pull is kept as the push that undoes it.
                int push_from = me.backward ? to : from, push_dir = me.backward ? d ^ 1 : d;
                offer(s, id, node.g + 1, child, worker, hash, push_from, push_dir, from, to);
            }
            scratch_.move_box(to, from);
            if (out_.status != SolveStatus::unknown || out_.out_of_memory || out_of_time_) return;
        }
    }

    // A child of state `parent` on side `s`: joined when the other side
    // holds it, else kept unless seen before or lost.
    void offer(int s, uint32_t parent, int g, const uint16_t* child, int worker, uint64_t hash,
               int push_from, int push_dir, int from_box, int to) {
        Side& me = side_[s];
        Side& other = side_[1 - s];
        // The other side first: a start that is solved already is a root of
        // both sides, and reaching it again is the solution.
        uint8_t packed[sizeof(uint16_t) * kMaxBoxes];
        packed_.pack(child, packed);
        uint32_t met = find(other, hash, packed, worker);
        if (met != kNone) {
            join(s, parent, push_from, push_dir, met);
            return;
        }
        if (find(me, hash, packed, worker) != kNone) return;
        if (!me.backward && lost(child, to, from_box)) return;
        int h = child_bound(s, from_box, to);
        if (h >= kInf) return;
        if (!me.backward && h == 0) {  // every box on a goal
            join(s, parent, push_from, push_dir, kNone);
            return;
        }
        add(me, hash, child, worker, parent, g, h);
    }

    // The push that led to state `id` of side `s` from its parent, told by
    // the box that moved: forwards the push itself, backwards the push that
    // undoes the pull.
    std::pair<int, int> step_into(const Side& s, uint32_t id) const {
        uint16_t mine[kMaxBoxes], before[kMaxBoxes];
        boxes_of(s, id, mine);
        boxes_of(s, s.nodes[id].parent, before);
        int from = -1, to = -1;
        for (int i = 0; i < n_; ++i) {
            if (!std::binary_search(mine, mine + n_, before[i])) from = before[i];
            if (!std::binary_search(before, before + n_, mine[i])) to = mine[i];
        }
        int d = 0;
        while (d < 3 && from + kOffset[d] != to) ++d;
        return s.backward ? std::pair<int, int>(to, d ^ 1) : std::pair<int, int>(from, d);
    }

    // The solution through the step (push_from, push_dir) out of `parent`
    // of side `s` into the state `met` of the other side.
    void join(int s, uint32_t parent, int push_from, int push_dir, uint32_t met) {
        uint32_t forward_end = s == 0 ? parent : met, backward_end = s == 0 ? met : parent;
        std::vector<std::pair<int, int>> pushes;
        for (uint32_t id = forward_end; id != kNone && side_[0].nodes[id].parent != kNone;
             id = side_[0].nodes[id].parent) {
            pushes.push_back(step_into(side_[0], id));
        }
        std::reverse(pushes.begin(), pushes.end());
        pushes.emplace_back(push_from, push_dir);
        for (uint32_t id = backward_end; id != kNone && side_[1].nodes[id].parent != kNone;
             id = side_[1].nodes[id].parent) {
            pushes.push_back(step_into(side_[1], id));
        }
        out_.pushes = std::move(pushes);
        out_.status = SolveStatus::solved;
    }

    const SearchLevel& lv_;
    const SolveLimits& limits_;
    MemoryClaim claim_{limits_};  // this search's part of the memory bound
    const bool forward_;  // false: the backward search alone, to the start
    const PullSettings settings_;
    const int n_;
    std::vector<std::vector<int>> pull_distance_;  // [start box][cell]
    bool back_dead_[kCells] = {};  // no box is ever pulled here from a start cell
    Side side_[2];                 // forwards, backwards
    PackedBoxes packed_;
    // Each side's matching, of the state it expands.
    std::unique_ptr<Matching> matching_[2] = {std::make_unique<Matching>(),
                                              std::make_unique<Matching>()};
    Corrals corrals_;
    Scratch scratch_;
    size_t peak_bytes_ = 0;
    std::chrono::steady_clock::time_point started_;
    bool out_of_time_ = false;  // ended on the cap or a stop while its table grew
    StageOutcome out_;
};

}  // namespace

StageOutcome pull_stage(const SearchLevel& lv, const SolveLimits& limits, PullSettings settings) {
    return std::make_unique<Bidirectional>(lv, limits, false, settings)->run();
}

StageOutcome meet_stage(const SearchLevel& lv, const SolveLimits& limits, PullSettings settings) {
    return std::make_unique<Bidirectional>(lv, limits, true, settings)->run();
}

}  // namespace solver_detail
