// Corral proofs: the barrier of a corral searched alone, exhaustively within
// a cap, and learned as a pattern when no push sequence solves it.
#include "solver/corral_proof.h"

#include <algorithm>

#include "solver/deadlocks.h"
#include "solver/worker_region.h"

namespace solver_detail {

namespace {

// The most sub-positions a corral search keeps before it gives up, and
// each search of a shrinking barrier: a jammed barrier has few, one that
// can open its corral soon roams the level.
constexpr size_t kCorralStates = 4000;
constexpr size_t kShrinkStates = 2000;
constexpr size_t kSeenSlots = size_t(1) << 14;  // four times kCorralStates
constexpr size_t kMaxKeySlots = size_t(1) << 18;
// The proofs may expand one sub-position for every kLookupsPerNode
// positions the table is asked about, and some more to begin with: a
// sub-position costs some lookups' time, and on the hard levels the proofs
// take far fewer (a few in a hundred).
constexpr uint64_t kLookupsPerNode = 4;
constexpr uint64_t kFreeNodes = 5000;

uint64_t hash_of(const uint16_t* cells, int n, int worker) {
    uint64_t h = 0x9E3779B97F4A7C15ull * uint64_t(worker + 1);
    for (int i = 0; i < n; ++i) {
        h ^= uint64_t(cells[i]) + 0x632BE59BD9B4E019ull + (h << 6) + (h >> 2);
        h *= 0xBF58476D1CE4E5B9ull;
    }
    h ^= h >> 31;
    return h | 1;  // never 0, the free slot of a KeySet
}

// Sorts a few cells in place. std::sort on the small arrays makes GCC 12
// warn (-Warray-bounds, wrongly) in Release.
void sort_cells(uint16_t* cells, int n) {
    for (int i = 1; i < n; ++i) {
        uint16_t c = cells[i];
        int j = i;
        for (; j > 0 && cells[j - 1] > c; --j) cells[j] = cells[j - 1];
        cells[j] = c;
    }
}

}  // namespace

CorralProver::~CorralProver() = default;

CorralProver::CorralProver(const SearchLevel& lv, DeadlockTable& table)
    : lv_(lv), table_(table), restrict_(std::make_unique<Corrals>()), tried_(kMaxKeySlots),
      alive_(kMaxKeySlots) {
    scratch_.lv = &lv;
}

size_t CorralProver::bytes() const {
    return pool_.capacity() * sizeof(uint16_t) + workers_.capacity() * sizeof(uint16_t) +
           parents_.capacity() * sizeof(int32_t) + seen_.capacity() * sizeof(uint32_t) +
           filled_.capacity() * sizeof(uint32_t) + heap_.capacity() * sizeof(heap_[0]) +
           tried_.bytes() + alive_.bytes();
}

bool CorralProver::make_room() {
    size_t states = kCorralStates + 1;
    size_t need = states * (kMaxBoxes * sizeof(uint16_t) + sizeof(uint16_t) + sizeof(int32_t)) +
                  kSeenSlots * sizeof(uint32_t) + kSeenSlots / 2 * sizeof(uint32_t) +
                  states * sizeof(heap_[0]);
    if (!table_.fits(need)) return false;
    pool_.reserve(states * kMaxBoxes);
    workers_.reserve(states);
    parents_.reserve(states);
    seen_.assign(kSeenSlots, 0);
    filled_.reserve(kSeenSlots / 2);
    heap_.reserve(states);
    ready_ = true;
    return true;
}

int CorralProver::barrier_of(const Scratch& full, int start, uint16_t* barrier, bool& off_goal) {
    int count = 0, m = 0;
    off_goal = false;
    cells_[count++] = start;
    corral_[start] = mark_;
    corral_rows_[start / kSide] |= 1u << (start % kSide);
    ++box_mark_;
    for (int head = 0; head < count; ++head) {
        int c = cells_[head];
        for (int d : kOffset) {
            int e = c + d;
            if (lv_.wall[e] || corral_[e] == mark_) continue;
            if (full.box(e)) {
                if (boxed_[e] == box_mark_) continue;
                boxed_[e] = box_mark_;
                if (m == kMaxBoxes) return -1;
                barrier[m++] = static_cast<uint16_t>(e);
                off_goal = off_goal || !lv_.goal[e];
                continue;
            }
            corral_[e] = mark_;
            corral_rows_[e / kSide] |= 1u << (e % kSide);
            cells_[count++] = e;
        }
    }
    sort_cells(barrier, m);
    return m;
}

bool CorralProver::dead(Scratch& full, int pushed, int worker) {
    // The proofs' share of the work.
    const DeadlockStats& st = table_.stats_;
    if (st.corral_nodes > st.asked / kLookupsPerNode + kFreeNodes) return false;
    if (!ready_ && !make_room()) return false;
    // Most pushes leave the worker beside the box on every side, which the
    // cells around it often show; else the flood stops as soon as it is.
    if (joined_around(full, pushed, worker) || full.joins(worker, pushed)) return false;
    ++mark_;
    uint16_t barrier[kMaxBoxes];
    bool off_goal = false, fresh = false;
    for (int d : kOffset) {
        int e = pushed + d;
        if (lv_.wall[e] || full.box(e) || full.reached(e) || corral_[e] == mark_) continue;
        std::fill(corral_rows_, corral_rows_ + kSide, 0u);
        int m = barrier_of(full, e, barrier, off_goal);
        if (m <= 0 || !off_goal || !fenced(full, barrier, m)) continue;
        m = with_blockers(full, barrier, m);
        int verdict = prove(barrier, m, worker);
        if (verdict == 1) return true;
        fresh = fresh || verdict == 0;
    }
    // Together only after a corral new to this table: beside one searched
    // before, the corrals together mostly were too.
    if (!fresh) return false;
    // Each corral beside the pushed box can be solved alone: all the
    // position's corrals together, when there are more than one.
    uint16_t all[kMaxBoxes];
    int m = 0, corrals = 0;
    bool any_off_goal = false;
    ++mark_;
    std::fill(corral_rows_, corral_rows_ + kSide, 0u);
    for (int y = lv_.first_row; y <= lv_.last_row; ++y) {
        uint32_t open = lv_.open_rows[y] & ~full.box_rows[y] & ~full.reach_rows[y];
        for (; open; open &= open - 1) {
            int c = y * kSide + __builtin_ctz(open);
            if (corral_[c] == mark_) continue;
            ++corrals;
            int k = barrier_of(full, c, barrier, off_goal);
            if (k < 0 || !fenced(full, barrier, k)) return false;
            any_off_goal = any_off_goal || off_goal;
            for (int i = 0; i < k; ++i) {
                if (std::find(all, all + m, barrier[i]) != all + m) continue;
                if (m == kMaxBoxes) return false;
                all[m++] = barrier[i];
            }
        }
    }
    if (corrals < 2 || !any_off_goal) return false;
    sort_cells(all, m);
    return prove(all, m, worker) == 1;
}

bool CorralProver::joined_around(const Scratch& full, int pushed, int worker) const {
    int w = int(std::find(kRing, kRing + 8, worker - pushed) - kRing);
    if (w == 8) return false;
    unsigned open = 0;
    for (int k = 0; k < 8; ++k) {
        int c = pushed + kRing[k];
        if (!lv_.wall[c] && !full.box(c)) open |= 1u << k;
    }
    // The run of open cells round the box that holds the worker's: each
    // is a side neighbour of the next.
    unsigned run = 1u << w;
    for (int i = 1; i < 8 && (open >> ((w + i) % 8)) & 1u; ++i) run |= 1u << ((w + i) % 8);
    for (int i = 1; i < 8 && (open >> ((w + 8 - i) % 8)) & 1u; ++i) run |= 1u << ((w + 8 - i) % 8);
    return (open & ~run & 0x55u) == 0;  // the even places are the sides
}

int CorralProver::with_blockers(const Scratch& full, uint16_t* barrier, int m) const {
    uint16_t more[kMaxBoxes];
    std::copy(barrier, barrier + m, more);
    int k = m;
    for (int i = 0; i < m; ++i) {
        for (int d = 0; d < 4; ++d) {
            int to = barrier[i] + kOffset[d];
            if (!full.box(to) || !full.reached(barrier[i] - kOffset[d])) continue;
            if (std::find(more, more + k, to) != more + k) continue;
            if (k == kMaxBoxes) return m;
            more[k++] = static_cast<uint16_t>(to);
        }
    }
    std::copy(more, more + k, barrier);
    sort_cells(barrier, k);
    return k;
}

bool CorralProver::fenced(const Scratch& full, const uint16_t* barrier, int m) const {
    for (int i = 0; i < m; ++i) {
        for (int d = 0; d < 4; ++d) {
            int to = barrier[i] + kOffset[d], from = barrier[i] - kOffset[d];
            if (corral_[to] == mark_ || lv_.wall[to] || lv_.dead[to] || full.box(to)) continue;
            if (full.reached(from)) return false;
        }
    }
    return true;
}

int CorralProver::prove(const uint16_t* cells, int n, int worker) {
    scratch_.place_boxes(cells, n);
    uint64_t key = hash_of(cells, n, scratch_.flood(lv_, worker));
    if (tried_.contains(key)) return -1;
    table_.remember(tried_, key);
    ++table_.stats_.corral_searches;
    int verdict = search(cells, n, worker, kCorralStates);
    if (verdict < 0) ++table_.stats_.corral_gave_up;
    if (verdict != 1) return 0;
    // The fewest boxes still lost: each taken off in turn, kept off when
    // the rest cannot be solved without it.
    DeadlockPattern p{};
    std::copy(cells, cells + n, p.cells);
    int m = n;
    for (int i = 0; i < m && m > 1;) {
        uint16_t fewer[kMaxBoxes];
        std::copy(p.cells, p.cells + i, fewer);
        std::copy(p.cells + i + 1, p.cells + m, fewer + i);
        if (search(fewer, m - 1, worker, kShrinkStates) == 1) {
            std::copy(fewer, fewer + m - 1, p.cells);
            --m;
        } else {
            ++i;
        }
    }
    p.n = static_cast<uint8_t>(m);
    scratch_.place_boxes(p.cells, m);
    scratch_.flood(lv_, worker);
    std::copy(scratch_.reach_rows, scratch_.reach_rows + kSide, p.region);
    table_.keep(p);
    return 1;
}

int CorralProver::search(const uint16_t* cells, int n, int worker, size_t cap) {
    Scratch& sc = scratch_;
    const int* distance = table_.min_distance_;
    auto h_of = [&](const uint16_t* c) {
        int h = 0;
        for (int i = 0; i < n; ++i) h += distance[c[i]];
        return h;
    };
    if (h_of(cells) == 0) return 0;
    if (!goals_for_all(lv_, cells, n)) return 1;
    for (uint32_t s : filled_) seen_[s] = 0;
    filled_.clear();
    pool_.clear();
    workers_.clear();
    parents_.clear();
    heap_.clear();
    size_t mask = seen_.size() - 1;
    // Adds the sub-position unless it was seen: its id, or -1.
    auto add = [&](const uint16_t* c, int w, int32_t parent) -> int {
        size_t s = hash_of(c, n, w) & mask;
        for (; seen_[s] != 0; s = (s + 1) & mask) {
            uint32_t id = seen_[s] - 1;
            if (workers_[id] == w && std::equal(c, c + n, &pool_[size_t(id) * size_t(n)])) return -1;
        }
        int id = int(workers_.size());
        seen_[s] = uint32_t(id) + 1;
        filled_.push_back(uint32_t(s));
        pool_.insert(pool_.end(), c, c + n);
        workers_.push_back(static_cast<uint16_t>(w));
        parents_.push_back(parent);
        return id;
    };
    // The sub-positions from `id` back to the root are solvable.
    auto solved = [&](int id) {
        for (; id >= 0; id = parents_[size_t(id)]) {
            table_.remember(alive_, hash_of(&pool_[size_t(id) * size_t(n)], n, workers_[size_t(id)]));
        }
        return 0;
    };
    sc.place_boxes(cells, n);
    add(cells, sc.flood(lv_, worker), -1);
    heap_.push_back({0, 0});
    uint16_t st[kMaxBoxes], child[kMaxBoxes];
    uint32_t region[kSide];
    while (!heap_.empty()) {
        std::pop_heap(heap_.begin(), heap_.end());
        int id = heap_.back().second;
        heap_.pop_back();
        ++table_.stats_.corral_nodes;
        std::copy(&pool_[size_t(id) * size_t(n)], &pool_[size_t(id) * size_t(n)] + n, st);
        sc.place_boxes(st, n);
        sc.flood(lv_, workers_[size_t(id)]);
        std::copy(sc.reach_rows, sc.reach_rows + kSide, region);
        // A corral among these boxes may leave only its pushes worth
        // searching, or none.
        int pushes[kMaxBoxes * 4], n_pushes = restrict_->restrict(lv_, sc, st, n, pushes, false);
        if (n_pushes < 0) {
            n_pushes = 0;
            for (int k = 0; k < n * 4; ++k) pushes[n_pushes++] = k;
        }
        for (int k = 0; k < n_pushes; ++k) {
            {
                int i = pushes[k] / 4, d = pushes[k] % 4;
                int from = st[i], to = from + kOffset[d];
                if (!in_rows(region, from - kOffset[d])) continue;
                if (lv_.wall[to] || sc.box(to) || lv_.dead[to]) continue;
                sc.move_box(from, to);
                uint64_t bloom = DeadlockTable::bloom_of(to);
                for (int j = 0; j < n; ++j) bloom |= j == i ? 0 : DeadlockTable::bloom_of(st[j]);
                bool lost = table_.lone_box_lost(to, d ^ 1) || deadlocked(lv_, sc, to) ||
                            table_.matches(sc, bloom, to, from);
                int child_worker = 0;
                bool opened = true;
                if (!lost) {
                    moved_boxes(st, n, i, to, child);
                    child_worker = sc.flood(lv_, from);
                    for (int y = lv_.first_row; y <= lv_.last_row && opened; ++y) {
                        opened = (corral_rows_[y] & ~sc.box_rows[y] & ~sc.reach_rows[y]) == 0;
                    }
                }
                sc.move_box(to, from);
                if (lost) continue;
                // The worker reaches all of the corral that no box fills:
                // the corral is open, and the search would roam the level.
                // Taken as solvable, which only ever costs a proof.
                if (opened) return solved(id);
                int h = h_of(child);
                if (h == 0 || alive_.contains(hash_of(child, n, child_worker))) return solved(id);
                if (!goals_for_all(lv_, child, n)) continue;
                if (workers_.size() >= cap) return -1;
                int added = add(child, child_worker, id);
                if (added >= 0) {
                    heap_.push_back({-h, added});
                    std::push_heap(heap_.begin(), heap_.end());
                }
            }
        }
    }
    // Nothing reachable from the root puts every box on a goal.
    return 1;
}

}  // namespace solver_detail
