// The learned deadlock table: sub-searches of a few boxes alone, and the
// patterns and sub-positions they leave behind.
#include "solver/deadlock_table.h"

#include <algorithm>
#include <queue>

#include "solver/corral_proof.h"
#include "solver/deadlocks.h"
#include "solver/stages.h"

namespace solver_detail {

namespace {

// The most sub-positions one sub-search generates before it gives up: a
// jam of a few boxes has far fewer, a subset that can move freely far more.
constexpr size_t kSubStates = 3000;
constexpr size_t kMaxPatterns = size_t(1) << 16;
constexpr size_t kMaxKeySlots = size_t(1) << 21;

// A sub-position as one number: the worker's region (its smallest cell)
// and the sorted box cells, nine bits each. No box stands on cell 0 (the
// ring of wall), so the count of boxes needs no field of its own.
uint64_t key_of(const uint16_t* cells, int n, int worker) {
    uint64_t key = uint64_t(worker);
    for (int i = 0; i < n; ++i) key |= uint64_t(cells[i]) << (9 * (i + 1));
    return key;
}

uint64_t mix(uint64_t key) {
    key ^= key >> 31;
    key *= 0x9E3779B97F4A7C15ull;
    return key ^ (key >> 29);
}

}  // namespace

// Every box of the subset needs a goal of its own that it can reach.
bool goals_for_all(const SearchLevel& lv, const uint16_t* cells, int n) {
    int owner[kMaxBoxes];
    std::fill(owner, owner + lv.goals.size(), -1);
    for (int i = 0; i < n; ++i) {
        bool tried[kMaxBoxes] = {};
        // Augmenting paths, depth first; at most six boxes.
        auto place = [&](auto& self, int box) -> bool {
            for (size_t g = 0; g < lv.goals.size(); ++g) {
                if (tried[g] || lv.push_distance[g][cells[box]] >= kInf) continue;
                tried[g] = true;
                if (owner[g] < 0 || self(self, owner[g])) {
                    owner[g] = box;
                    return true;
                }
            }
            return false;
        };
        if (!place(place, i)) return false;
    }
    return true;
}

bool KeySet::contains(uint64_t key) const {
    if (slots_.empty()) return false;
    size_t mask = slots_.size() - 1;
    for (size_t s = mix(key) & mask; slots_[s] != 0; s = (s + 1) & mask) {
        if (slots_[s] == key) return true;
    }
    return false;
}

size_t KeySet::growth() const {
    if ((used_ + 1) * 2 <= slots_.size() || slots_.size() >= max_slots_) return 0;
    return std::max<size_t>(1024, slots_.size() * 2) * sizeof(uint64_t);
}

void KeySet::insert(uint64_t key, bool may_grow) {
    if ((used_ + 1) * 2 > slots_.size()) {
        // Full: the set forgets nothing and learns no more.
        if (slots_.size() >= max_slots_ || !may_grow) return;
        grow();
    }
    size_t mask = slots_.size() - 1, s = mix(key) & mask;
    for (; slots_[s] != 0; s = (s + 1) & mask) {
        if (slots_[s] == key) return;
    }
    slots_[s] = key;
    ++used_;
}

void KeySet::grow() {
    std::vector<uint64_t> old;
    old.swap(slots_);
    slots_.assign(old.empty() ? 1024 : old.size() * 2, 0);
    size_t mask = slots_.size() - 1;
    for (uint64_t key : old) {
        if (key == 0) continue;
        size_t s = mix(key) & mask;
        while (slots_[s] != 0) s = (s + 1) & mask;
        slots_[s] = key;
    }
}

// The scratch space of the sub-searches, reused from one to the next.
struct DeadlockTable::SubSearch {
    struct State {
        uint16_t cells[kMaxSubset];
        uint16_t worker;
        int32_t parent;
    };
    Scratch scratch;
    std::vector<State> states;
    std::vector<uint64_t> seen;  // keys of the states, open addressing
    std::vector<uint32_t> filled;  // the slots of seen in use, to clear them
    std::priority_queue<std::pair<int, int>> open;  // (-h, state)

    bool visit(uint64_t key) {
        size_t mask = seen.size() - 1, s = mix(key) & mask;
        for (; seen[s] != 0; s = (s + 1) & mask) {
            if (seen[s] == key) return false;
        }
        seen[s] = key;
        filled.push_back(static_cast<uint32_t>(s));
        return true;
    }
    void clear() {
        for (uint32_t s : filled) seen[s] = 0;
        filled.clear();
        states.clear();
        open = {};
    }
};

DeadlockTable::DeadlockTable(const SearchLevel& lv)
    : lv_(lv), dead_keys_(kMaxKeySlots), alive_keys_(kMaxKeySlots),
      sub_(std::make_unique<SubSearch>()) {
    full_.lv = &lv;
    sub_->scratch.lv = &lv;
    for (int c = 0; c < kCells; ++c) {
        min_distance_[c] = kInf;
        for (const auto& dist : lv.push_distance) min_distance_[c] = std::min(min_distance_[c], dist[c]);
    }
    find_lone_boxes();
    corrals_ = std::make_unique<CorralProver>(lv, *this);
}

// A box alone can still be lost where the dead squares do not say so: the
// worker may be shut out of the side it has to push from. A state is the
// box's cell and the part of the floor around it the worker is in, named
// by the first side of the box in that part; a state is alive when a chain
// of pushes takes the box onto a goal.
void DeadlockTable::find_lone_boxes() {
    // The first side in the same part, -1 at a wall.
    auto part_of = std::make_unique<int[][4]>(kCells);
    auto& part = part_of;
    Scratch& sc = sub_->scratch;
    for (int b = 0; b < kCells; ++b) {
        std::fill(part[b], part[b] + 4, -1);
        if (lv_.wall[b]) continue;
        uint16_t one = static_cast<uint16_t>(b);
        sc.place_boxes(&one, 1);
        for (int k = 0; k < 4; ++k) {
            if (lv_.wall[b + kOffset[k]] || part[b][k] >= 0) continue;
            sc.flood(lv_, b + kOffset[k]);
            for (int j = k; j < 4; ++j) {
                if (!lv_.wall[b + kOffset[j]] && sc.reached(b + kOffset[j])) part[b][j] = k;
            }
        }
    }
    bool alive[kCells][4] = {};
    for (bool grew = true; grew;) {
        grew = false;
        for (int b = 0; b < kCells; ++b) {
            for (int k = 0; k < 4; ++k) {
                if (part[b][k] != k || alive[b][k]) continue;
                bool now = lv_.goal[b];
                // A push in direction d: the worker on side d ^ 1, the box
                // then on b + kOffset[d] with the worker on that side of it.
                for (int d = 0; d < 4 && !now; ++d) {
                    int to = b + kOffset[d];
                    if (part[b][d ^ 1] != k || lv_.wall[to]) continue;
                    now = alive[to][part[to][d ^ 1]];
                }
                if (now) alive[b][k] = grew = true;
            }
        }
    }
    for (int b = 0; b < kCells; ++b) {
        for (int k = 0; k < 4; ++k) lone_alive_[b][k] = part[b][k] >= 0 && alive[b][part[b][k]];
    }
}

DeadlockTable::~DeadlockTable() = default;

size_t DeadlockTable::bytes() const {
    return patterns_.capacity() * sizeof(Pattern) + index_bytes_ + dead_keys_.bytes() +
           alive_keys_.bytes() + sub_->states.capacity() * sizeof(SubSearch::State) +
           sub_->seen.capacity() * sizeof(uint64_t) + sub_->filled.capacity() * sizeof(uint32_t) +
           corrals_->bytes();
}

void DeadlockTable::set_room(size_t room) {
    room_ = room;
    call_peak_ = bytes();
}

bool DeadlockTable::dead_within(const uint16_t* boxes, int n, int pushed, int worker,
                                size_t held, size_t max_bytes, size_t& peak, MemoryClaim* claim) {
    set_room(max_bytes == 0 ? SIZE_MAX : held < max_bytes ? max_bytes - held : 0);
    claim_ = claim;
    bool lost = dead(boxes, n, pushed, worker);
    claim_ = nullptr;
    peak = std::max(peak, held - bytes() + call_peak());
    return lost;
}

bool DeadlockTable::fits(size_t extra) {
    if (extra > room_) return false;
    if (claim_ && !claim_->claim_more(extra)) return false;
    room_ -= extra;
    call_peak_ = std::max(call_peak_, bytes() + extra);
    return true;
}

void DeadlockTable::remember(KeySet& set, uint64_t key) {
    size_t extra = set.growth();
    set.insert(key, extra == 0 || fits(extra));
}

bool DeadlockTable::matches(const Scratch& boxes, uint64_t bloom, int pushed, int worker) const {
    for (const Entry& e : by_cell_[pushed]) {
        if ((e.bloom & ~bloom) != 0) continue;  // a cell of it holds no box
        const Pattern& p = patterns_[e.id];
        if (!in_rows(p.region, worker)) continue;
        bool all = true;
        for (int i = 0; i < p.n && all; ++i) all = boxes.box(p.cells[i]);
        if (all) return true;
    }
    return false;
}

bool DeadlockTable::dead(const uint16_t* boxes, int n, int pushed, int worker) {
    ++stats_.asked;
    if (exchange_ && (stats_.asked & 255) == 0) take_shared();
    for (int k = 0; k < 4; ++k) {
        if (pushed + kOffset[k] == worker && lone_box_lost(pushed, k)) {
            ++stats_.by_lone_box;
            return true;
        }
    }
    full_.place_boxes(boxes, n);
    uint64_t bloom = 0;
    for (int i = 0; i < n; ++i) bloom |= bloom_of(boxes[i]);
    if (matches(full_, bloom, pushed, worker)) {
        ++stats_.by_pattern;
        return true;
    }
    // The chain of boxes touching the pushed one, nearest first.
    uint16_t cluster[kMaxSubset];
    int k = 0;
    cluster[k++] = static_cast<uint16_t>(pushed);
    for (int head = 0; head < k && k < kMaxSubset; ++head) {
        for (int r = 0; r < 8 && k < kMaxSubset; ++r) {
            int c = cluster[head] + kRing[r];
            if (full_.box(c) && std::find(cluster, cluster + k, c) == cluster + k) {
                cluster[k++] = static_cast<uint16_t>(c);
            }
        }
    }
    // Then the boxes within two cells of it: a gap of one cell between
    // boxes still lets them jam each other against the walls.
    for (int dy = -2; dy <= 2 && k < kMaxSubset; ++dy) {
        for (int dx = -2; dx <= 2 && k < kMaxSubset; ++dx) {
            int c = pushed + dy * kSide + dx;
            if (c < 0 || c >= kCells || !full_.box(c)) continue;
            if (std::find(cluster, cluster + k, c) == cluster + k) cluster[k++] = static_cast<uint16_t>(c);
        }
    }
    // A subset that can be solved has only subsets that can; one whose
    // search gave up may have a smaller one that cannot, farthest box off first.
    for (int m = k; m >= 2; --m) {
        // At most kMaxSubset cells, sorted by insertion: std::sort on the
        // small array makes GCC 12 warn (-Warray-bounds, wrongly) in Release.
        uint16_t cells[kMaxSubset];
        for (int i = 0; i < m && i < kMaxSubset; ++i) {
            int j = i;
            for (; j > 0 && cells[j - 1] > cluster[i]; --j) cells[j] = cells[j - 1];
            cells[j] = cluster[i];
        }
        int verdict = judge(cells, m, worker);
        if (verdict == 0) break;
        if (verdict == 1) {
            ++stats_.by_search;
            learn(cells, m, worker);
            return true;
        }
    }
    if (prove_corrals_ && corrals_->dead(full_, pushed, worker)) {
        ++stats_.by_corral;
        return true;
    }
    return false;
}

int DeadlockTable::judge(const uint16_t* cells, int n, int worker) {
    SubSearch& s = *sub_;
    Scratch& sc = s.scratch;
    sc.place_boxes(cells, n);
    int root_worker = sc.flood(lv_, worker);
    uint64_t root_key = key_of(cells, n, root_worker);
    if (dead_keys_.contains(root_key)) return 1;
    if (alive_keys_.contains(root_key)) return 0;
    bool on_goals = true;
    for (int i = 0; i < n; ++i) on_goals = on_goals && lv_.goal[cells[i]];
    if (on_goals) return 0;
    if (!goals_for_all(lv_, cells, n)) {
        remember(dead_keys_, root_key);
        return 1;
    }

    if (s.seen.empty()) {  // made at the first sub-search, if the room allows
        constexpr size_t kSeen = size_t(1) << 14;  // more than four times kSubStates
        if (!fits(kSeen * sizeof(uint64_t) + (kSubStates + 1) * sizeof(SubSearch::State) +
                  kSeen / 2 * sizeof(uint32_t))) {
            return -1;
        }
        s.seen.assign(kSeen, 0);
        s.states.reserve(kSubStates + 1);
        s.filled.reserve(kSeen / 2);
    }
    ++stats_.sub_searches;
    s.clear();
    SubSearch::State root{};
    std::copy(cells, cells + n, root.cells);
    root.worker = static_cast<uint16_t>(root_worker);
    root.parent = -1;
    s.states.push_back(root);
    s.visit(root_key);
    s.open.push({0, 0});
    int solved_from = -1;  // the state whose child is solved or known solvable
    bool capped = false;
    while (!s.open.empty() && solved_from < 0 && !capped) {
        int id = s.open.top().second;
        s.open.pop();
        ++stats_.sub_nodes;
        SubSearch::State st = s.states[size_t(id)];
        sc.place_boxes(st.cells, n);
        sc.flood(lv_, st.worker);
        uint32_t region[kSide];
        std::copy(sc.reach_rows, sc.reach_rows + kSide, region);
        for (int i = 0; i < n && solved_from < 0 && !capped; ++i) {
            for (int d = 0; d < 4; ++d) {
                int from = st.cells[i], to = from + kOffset[d];
                if (!in_rows(region, from - kOffset[d])) continue;
                if (lv_.wall[to] || sc.box(to) || lv_.dead[to]) continue;
                sc.move_box(from, to);
                uint64_t bloom = bloom_of(to);
                for (int j = 0; j < n; ++j) bloom |= j == i ? 0 : bloom_of(st.cells[j]);
                bool lost = lone_box_lost(to, d ^ 1) || deadlocked(lv_, sc, to) ||
                            matches(sc, bloom, to, from);
                SubSearch::State child{};
                if (!lost) {
                    std::copy(st.cells, st.cells + n, child.cells);
                    child.cells[i] = static_cast<uint16_t>(to);
                    std::sort(child.cells, child.cells + n);
                    child.worker = static_cast<uint16_t>(sc.flood(lv_, from));
                    child.parent = id;
                }
                sc.move_box(to, from);
                if (lost) continue;
                uint64_t key = key_of(child.cells, n, child.worker);
                if (s.filled.size() * 2 >= s.seen.size()) {  // children turned away count too
                    capped = true;
                    break;
                }
                if (!s.visit(key) || dead_keys_.contains(key)) continue;
                int h = 0;
                for (int j = 0; j < n; ++j) h += min_distance_[child.cells[j]];
                if (h == 0 || alive_keys_.contains(key)) {
                    solved_from = id;
                    break;
                }
                if (!goals_for_all(lv_, child.cells, n)) continue;
                if (s.states.size() >= kSubStates) {
                    capped = true;
                    break;
                }
                s.states.push_back(child);
                s.open.push({-h, int(s.states.size() - 1)});
            }
        }
    }
    if (solved_from >= 0) {
        for (int id = solved_from; id >= 0; id = s.states[size_t(id)].parent) {
            const SubSearch::State& st = s.states[size_t(id)];
            remember(alive_keys_, key_of(st.cells, n, st.worker));
        }
        return 0;
    }
    if (capped) {
        ++stats_.gave_up;
        remember(alive_keys_, root_key);  // not known dead; not searched again
        return -1;
    }
    // Nothing reachable from the root solves the subset: all of it is lost.
    for (const SubSearch::State& st : s.states) remember(dead_keys_, key_of(st.cells, n, st.worker));
    return 1;
}

void DeadlockTable::learn(const uint16_t* cells, int n, int worker) {
    // The fewest boxes that are still lost: each box taken off in turn,
    // kept off when the rest cannot be solved without it.
    uint16_t kept[kMaxSubset];
    std::copy(cells, cells + n, kept);
    int m = n;
    for (int i = 0; i < m && m > 1;) {
        uint16_t fewer[kMaxSubset];
        std::copy(kept, kept + i, fewer);
        std::copy(kept + i + 1, kept + m, fewer + i);
        if (judge(fewer, m - 1, worker) == 1) {
            std::copy(fewer, fewer + m - 1, kept);
            --m;
        } else {
            ++i;
        }
    }
    Pattern p{};
    p.n = static_cast<uint8_t>(m);
    std::copy(kept, kept + m, p.cells);
    Scratch& sc = sub_->scratch;
    sc.place_boxes(kept, m);
    sc.flood(lv_, worker);
    std::copy(sc.reach_rows, sc.reach_rows + kSide, p.region);
    keep(p);
}

void DeadlockTable::keep(const Pattern& p) {
    size_t before = patterns_.size();
    store(p);
    if (exchange_ && patterns_.size() > before) exchange_->publish(p);
}

void DeadlockTable::store(const Pattern& p) {
    if (patterns_.size() >= kMaxPatterns) return;
    // The fewest boxes may no longer hold the pushed one, whose cell alone
    // was looked up: the pattern may be known already (or come from
    // another search).
    const uint16_t* kept = p.cells;
    int m = p.n;
    uint64_t bloom = 0;
    for (int i = 0; i < m; ++i) bloom |= bloom_of(kept[i]);
    int worker = -1;
    for (int c = 0; c < kCells && worker < 0; ++c) {
        if (in_rows(p.region, c)) worker = c;
    }
    for (const Entry& e : by_cell_[kept[0]]) {
        const Pattern& known = patterns_[e.id];
        if (e.bloom == bloom && known.n == m && std::equal(kept, kept + m, known.cells) &&
            worker >= 0 && in_rows(known.region, worker)) {
            return;
        }
    }
    size_t extra = 0;
    if (patterns_.size() == patterns_.capacity()) {
        extra += std::max<size_t>(64, patterns_.capacity() * 2) * sizeof(Pattern);
    }
    for (int i = 0; i < m; ++i) {
        const auto& list = by_cell_[kept[i]];
        if (list.size() == list.capacity()) extra += std::max<size_t>(4, list.capacity() * 2) * sizeof(Entry);
    }
    if (!fits(extra)) return;
    if (patterns_.size() == patterns_.capacity()) patterns_.reserve(std::max<size_t>(64, patterns_.capacity() * 2));
    uint32_t id = static_cast<uint32_t>(patterns_.size());
    patterns_.push_back(p);
    for (int i = 0; i < m; ++i) {
        auto& list = by_cell_[kept[i]];
        if (list.size() == list.capacity()) {
            index_bytes_ -= list.capacity() * sizeof(Entry);
            list.reserve(std::max<size_t>(4, list.capacity() * 2));
            index_bytes_ += list.capacity() * sizeof(Entry);
        }
        list.push_back({bloom, id});
    }
}

void DeadlockTable::take_shared() {
    if (exchange_->count() <= taken_) return;
    std::vector<Pattern> fresh;
    exchange_->fetch(taken_, fresh);
    taken_ += fresh.size();
    for (const Pattern& p : fresh) store(p);
}

}  // namespace solver_detail
