// The search forwards by pushes: best-first over box positions with the
// worker reduced to the region it can walk to, push-optimal A* or weighted
// towards states that look close to solved, with tunnel and goal room macros.
#include <sys/mman.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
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

class Search {
public:
    Search(const SearchLevel& lv, const SolveLimits& limits, Mode mode, bool macros)
        : lv_(lv), limits_(limits), mode_(mode), macros_(macros) {
        n_ = static_cast<int>(lv.start_boxes.size());
        if (!lv.learned) own_table_ = std::make_unique<DeadlockTable>(lv);
        deadlock_table_ = lv.learned ? lv.learned : own_table_.get();
        table_.assign(1 << 12, kEmptySlot);
        packed_.setup(lv, n_);
        pool_.width = packed_.width();
        peak_bytes_ = bytes();
        scratch_.lv = &lv;
    }

    size_t peak_bytes() const { return peak_bytes_; }
    // Every state was searched, but the macros left some out.
    bool macros_left_out() const { return exhausted_ && used_macro_; }
    bool out_of_memory() const { return out_of_memory_; }

    SolveStatus run(uint64_t& expanded, std::vector<std::pair<int, int>>& pushes) {
        auto started = std::chrono::steady_clock::now();
        if (!claim_.claim(bytes())) {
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
        uint64_t hash = state_hash(lv_, start, n_, worker);
        uint32_t root = add_node(hash, start, worker, 0, static_cast<uint16_t>(h), 0, 0, 0);
        if (root == kEmpty) return SolveStatus::unknown;
        push_open(root, 0, h);

        std::vector<uint16_t> child(n_);
        while (!open_.empty()) {
            OpenEntry top = open_.pop();
            Node& node = nodes_[top.node];
            if (node.closed || node.g != top.g) continue;
            node.closed = true;
            if (node.h == 0 && node.g > 0) {
                trace(top.node, pushes);
                return SolveStatus::solved;
            }
            if (++expanded >= limits_.max_nodes) return SolveStatus::unknown;
            // The clock every 256 expansions: with learned deadlocks an
            // expansion may take milliseconds, and 4096 of them overran the
            // cap by seconds.
            if (past_limits(limits_, started, expanded, 255)) return SolveStatus::unknown;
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

    void boxes_of(uint32_t node, uint16_t* boxes) const { packed_.unpack(pool_.item(node), boxes); }

    // Bytes the big arrays hold now.
    size_t bytes() const {
        return nodes_.bytes() + pool_.bytes() + table_.capacity() * sizeof(uint64_t) +
               open_.bytes() + deadlock_table_->bytes();
    }

    // Makes room for one more node and its open entry: a block more for a
    // full array, and a doubled table, unless that would pass the memory
    // bound (the old table is freed before the new one is made): false
    // then. A table that cannot double fills on to nine tenths first.
    bool make_room() {
        size_t now = bytes(), blocks = 0;
        if (nodes_.full()) blocks += nodes_.block_bytes();
        if (pool_.full()) blocks += pool_.block_bytes();
        if (open_.full()) blocks += open_.block_bytes();
        bool grow_table = (nodes_.size() + 1) * 4 > table_.size() * 3;
        if (blocks == 0 && !grow_table) return true;
        size_t table_extra = grow_table ? table_.size() * sizeof(uint64_t) : 0;
        if (grow_table && !claim_.claim(now + blocks + table_extra)) {
            grow_table = false;
            table_extra = 0;
            if ((nodes_.size() + 1) * 10 > table_.size() * 9) {
                out_of_memory_ = true;
                return false;
            }
        }
        if (!grow_table && !claim_.claim(now + blocks)) {
            out_of_memory_ = true;
            return false;
        }
        peak_bytes_ = std::max(peak_bytes_, now + blocks + table_extra);
        if (nodes_.full()) nodes_.add_block();
        if (pool_.full()) pool_.add_block();
        if (open_.full()) open_.add_block();
        if (grow_table) grow();
        peak_bytes_ = std::max(peak_bytes_, bytes());
        claim_.hold(bytes());
        return true;
    }

    void push_open(uint32_t node, int g, int h) {
        // The reopened entries of the optimal mode have no room made for
        // them: let them grow the list like any other.
        int f = mode_ == Mode::optimal ? g + h : kGreedyWeight * h + g;
        if (open_.full()) open_.add_block();
        open_.push({f, g, node});
    }

    uint32_t add_node(uint64_t hash, const uint16_t* boxes, int worker, uint32_t parent, uint16_t h,
                      int g, int push_from, int push_dir) {
        if (!make_room()) return kEmpty;
        uint32_t id = static_cast<uint32_t>(nodes_.size());
        Node node{hash, parent, static_cast<uint16_t>(g), h, static_cast<uint16_t>(worker),
                  static_cast<uint16_t>(push_from), static_cast<uint8_t>(push_dir), false, false, 0};
        nodes_.push(&node);
        uint8_t packed[sizeof(uint16_t) * kMaxBoxes];
        packed_.pack(boxes, packed);
        pool_.push(packed);
        if (tabled(id)) insert(id);
        return id;
    }

    // A start whose boxes all stand on goals is not in the table: the game
    // counts a level solved only by a push, so coming back to that position
    // by pushes is a solution, not a state seen before.
    bool tabled(uint32_t id) const { return id != 0 || nodes_[0].h != 0; }

    // Asks the learned deadlocks, letting their tables grow only as far as
    // the memory bound leaves room.
    bool lost(const uint16_t* boxes, int pushed, int worker) {
        bool dead = deadlock_table_->dead_within(boxes, n_, pushed, worker, bytes(), claim_.bound(),
                                                 peak_bytes_, &claim_);
        claim_.hold(bytes());
        return dead;
    }

    void insert(uint32_t id) {
        const Node& n = nodes_[id];
        size_t mask = table_.size() - 1, slot = (n.hash ^ lv_.worker_key[n.worker]) & mask;
        while (table_[slot] != kEmptySlot) slot = (slot + 1) & mask;
        table_[slot] = slot_of(nodes_[id].hash, id);
    }

    void grow() {
        // Freed first: make_room() counted the new table as the old one's size more.
        size_t size = table_.size() * 2;
        table_ = HugeVector<uint64_t>();
        table_.assign(size, kEmptySlot);
        for (uint32_t id = 0; id < nodes_.size(); ++id) {
            if (tabled(id)) insert(id);
        }
    }

    void prefetch(uint64_t box_hash) const {
        __builtin_prefetch(&table_[box_hash & (table_.size() - 1)]);
    }

    uint32_t find(uint64_t box_hash, uint64_t hash, const uint16_t* boxes, int worker) const {
        size_t mask = table_.size() - 1, slot = box_hash & mask;
        uint64_t tag = hash & ~0xFFFFFFFFull;
        uint8_t packed[sizeof(uint16_t) * kMaxBoxes];
        bool packed_yet = false;
        for (; table_[slot] != kEmptySlot; slot = (slot + 1) & mask) {
            if ((table_[slot] & ~0xFFFFFFFFull) != tag) continue;
            uint32_t id = static_cast<uint32_t>(table_[slot]);
            const Node& n = nodes_[id];
            if (n.hash != hash || n.worker != worker) continue;
            if (!packed_yet) {
                packed_.pack(boxes, packed);
                packed_yet = true;
            }
            if (std::memcmp(pool_.item(id), packed, pool_.width) == 0) return id;
        }
        return kEmpty;
    }

    void expand(uint32_t id, std::vector<uint16_t>& child) {
        const Node parent = nodes_[id];
        uint16_t boxes[kMaxBoxes];
        boxes_of(id, boxes);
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
        // Boxes that fill a room behind a door to plan stay where the macro
        // put them. In a goal area, which has other ways in, they may still
        // have to make room.
        uint64_t planned = 0;
        if (macros_ && lv_.has_room && !lv_.open_rooms) {
            for (size_t r = 0; r < lv_.fill_orders.size(); ++r) {
                if (room_filled(boxes, -1, int(r)) > 0) planned |= uint64_t(1) << r;
            }
        }
        for (int i = 0; i < n_ && restricted < 0; ++i) {
            if (lv_.in_room[boxes[i]] && (planned >> lv_.room_of[boxes[i]] & 1)) {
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

    // The bound of the parent's boxes with box `i` moved to `to`.
    int child_bound(const uint16_t* boxes, int i, int to) {
        if (!matching_ready_) {
            matching_->prepare(lv_.push_distance, boxes, n_);
            matching_ready_ = true;
        }
        Matching& m = *matching_;
        int r = int(std::find(m.cell + 1, m.cell + n_ + 1, boxes[i]) - m.cell);
        return m.total_moved(lv_.push_distance, r, to);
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
        // Behind a door of its own the box has nowhere else to go: the macro
        // stands for the push, leaving out the states with a box on the
        // door. A goal area's entrance is only a way in: the push stands
        // beside the macro, and no state is left out.
        if (macros_ && lv_.door[to] && !lv_.box_area[from] &&
            add_macro_child(id, parent, boxes, i, d, from, steps, box_hash, child) &&
            !lv_.open_rooms) {
            used_macro_ = true;
            return;
        }
        moved_boxes(boxes, n_, i, to, child.data());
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
        if (lost(child.data(), to, from)) return;
        uint32_t added =
            add_node(hash, child.data(), worker, id, static_cast<uint16_t>(h), g, boxes[i], d);
        if (added == kEmpty) return;
        nodes_[added].tunnel = static_cast<uint8_t>(steps);
        push_open(added, g, h);
    }

    // The goals of room `room` that the boxes other than box `i` fill: the
    // first of its fill order, in that order, or -1 when the room is not
    // filled to plan.
    int room_filled(const uint16_t* boxes, int i, int room) const {
        int count = 0, highest = -1;
        for (int k = 0; k < n_; ++k) {
            if (k == i || !lv_.in_room[boxes[k]] || lv_.room_of[boxes[k]] != room) continue;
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
        const std::vector<int>& order = lv_.fill_orders[size_t(lv_.room_of[door])];
        int filled = room_filled(boxes, i, lv_.room_of[door]);
        if (filled < 0 || filled >= int(order.size())) return {};
        auto blocked = std::make_unique<bool[]>(kCells);
        for (int k = 0; k < n_; ++k) {
            if (k != i) blocked[boxes[k]] = true;
        }
        return push_path(lv_, lv_.box_area, blocked.get(), door, worker, order[size_t(filled)]);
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
        moved_boxes(boxes, n_, i, target, child.data());
        scratch_.move_box(door, target);
        int worker = scratch_.flood(lv_, path.back().first);
        scratch_.move_box(target, door);
        uint64_t child_box_hash = box_hash ^ lv_.box_key[from] ^ lv_.box_key[target];
        uint64_t hash = child_box_hash ^ lv_.worker_key[worker];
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
                uint16_t boxes[kMaxBoxes];
                boxes_of(n.parent, boxes);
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

    const SearchLevel& lv_;
    const SolveLimits& limits_;
    MemoryClaim claim_{limits_};  // this search's part of the memory bound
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
    DeadlockTable* deadlock_table_;  // learned subsets that cannot be solved
    std::unique_ptr<DeadlockTable> own_table_;  // when the level brings none
    bool matching_ready_ = false;
    Scratch scratch_;
    PackedBoxes packed_;
    Blocks<Node> nodes_;
    Blocks<uint8_t> pool_;  // the boxes of each node, packed
    HugeVector<uint64_t> table_;
    BlockHeap<OpenEntry> open_;  // best entry first
};


// One search of `lv` within `limits`, by `how`, with or without macros;
// true when its macros left states out.
bool run_search(const SearchLevel& lv, const SolveLimits& limits, Mode how, bool macros,
                StageOutcome& out) {
    auto s = std::make_unique<Search>(lv, limits, how, macros);
    out.pushes.clear();
    out.status = s->run(out.nodes, out.pushes);
    out.peak_bytes = std::max(out.peak_bytes, s->peak_bytes());
    out.out_of_memory = out.out_of_memory || s->out_of_memory();
    return s->macros_left_out();
}

}  // namespace

StageOutcome optimal_stage(const SearchLevel& lv, const SolveLimits& limits) {
    StageOutcome out;
    run_search(lv, limits, Mode::optimal, false, out);
    return out;
}

// Weighted best-first with the macros; when those left states out and the
// search ran dry, once more without them, since only a search of every
// state can prove there is no solution.
StageOutcome greedy_stage(const SearchLevel& lv, const SolveLimits& limits) {
    auto started = std::chrono::steady_clock::now();
    StageOutcome out;
    if (!run_search(lv, limits, Mode::any, true, out)) return out;
    if (past_limits(limits, started)) {
        out.status = SolveStatus::unknown;
        return out;
    }
    SolveLimits rest = limits;
    if (limits.max_seconds > 0) {
        std::chrono::duration<double> spent = std::chrono::steady_clock::now() - started;
        rest.max_seconds = limits.max_seconds - spent.count();
        if (rest.max_seconds <= 0) {
            out.status = SolveStatus::unknown;
            return out;
        }
    }
    run_search(lv, rest, Mode::any, false, out);
    return out;
}

}  // namespace solver_detail
