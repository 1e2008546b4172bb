// Learned deadlocks: a position is lost when some few of its boxes, alone on
// the board with every goal kept, can never all stand on goals. Removing
// boxes only makes a level easier (the same pushes still work and the worker
// walks where the others stood), so such a subset condemns every position
// that holds it with the worker on the same side of it.
//
// After a push the pushed box and the boxes around it (the chain of boxes
// touching it, sides or corners, then those within two cells of it) are
// searched alone, exhaustively up to a small cap. A box alone is judged by a
// table worked out at the start: whether it can reach a goal from its cell
// with the worker on each side of it. A subset that cannot be solved is shrunk to the fewest boxes
// that still cannot, and kept as a pattern: its cells and the worker's region
// among them. Later positions are judged by looking the patterns up, indexed
// by box cell; sub-positions already searched are remembered either way.
// When none of that condemns a position, a corral beside the pushed box is
// searched as corral_proof.h says, and learned the same way.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "solver/search_level.h"
#include "solver/worker_region.h"

namespace solver_detail {

class MemoryClaim;
class CorralProver;

// Whether each of the `n` boxes on `cells` can have a goal of its own that
// it can reach by pushes, all at once.
bool goals_for_all(const SearchLevel& lv, const uint16_t* cells, int n);

// A set of 64-bit keys (never 0) in open addressing, growing to a fixed
// number of slots; once that is half full it takes nothing more.
class KeySet {
public:
    explicit KeySet(size_t max_slots) : max_slots_(max_slots) {}
    bool contains(uint64_t key) const;
    // The bytes a growth by the next insert would add (old and new slots
    // side by side while they are copied); 0 when it needs none.
    size_t growth() const;
    // Inserts unless the set is full or would have to grow: `may_grow`.
    void insert(uint64_t key, bool may_grow);
    size_t bytes() const { return slots_.capacity() * sizeof(uint64_t); }

private:
    void grow();
    std::vector<uint64_t> slots_;
    size_t used_ = 0;
    size_t max_slots_;
};

struct DeadlockStats {
    uint64_t asked = 0;          // positions judged
    uint64_t by_lone_box = 0;    // found dead by the pushed box alone
    uint64_t by_pattern = 0;     // found dead by a pattern
    uint64_t by_search = 0;      // found dead by a new sub-search
    uint64_t sub_searches = 0;   // sub-searches run, shrinking included
    uint64_t sub_nodes = 0;      // sub-positions expanded in them
    uint64_t gave_up = 0;        // sub-searches that reached their cap
    uint64_t by_corral = 0;      // found dead by a new corral proof (corral_proof.h)
    uint64_t corral_searches = 0;  // corral barriers searched, shrinking left out
    uint64_t corral_nodes = 0;     // sub-positions expanded in them, shrinking included
    uint64_t corral_gave_up = 0;   // corral searches that reached their cap
};

// A learned deadlock: boxes on these cells, the worker in this region,
// can never all reach goals. A fact of the level, true in any search of it.
struct DeadlockPattern {
    static constexpr int kMaxSubset = 6;  // boxes searched together at most
    uint8_t n;
    uint16_t cells[kMaxSubset];  // sorted
    uint32_t region[kSide];      // the worker's region with these boxes alone
};

// The patterns that the deadlock tables of searches running at once have
// learned, so that each search learns from the others too.
class PatternExchange {
public:
    void publish(const DeadlockPattern& p) {
        std::lock_guard<std::mutex> hold(lock_);
        all_.push_back(p);
        count_ = all_.size();
    }
    size_t count() const { return count_.load(std::memory_order_relaxed); }
    // The patterns from the `from`-th on, appended to `out`.
    void fetch(size_t from, std::vector<DeadlockPattern>& out) {
        std::lock_guard<std::mutex> hold(lock_);
        if (from < all_.size()) out.insert(out.end(), all_.begin() + long(from), all_.end());
    }

private:
    std::mutex lock_;
    std::vector<DeadlockPattern> all_;
    std::atomic<size_t> count_{0};
};

class DeadlockTable {
public:
    static constexpr int kMaxSubset = DeadlockPattern::kMaxSubset;

    explicit DeadlockTable(const SearchLevel& lv);
    ~DeadlockTable();

    // Whether the position of `n` `boxes` (any order), just after a push
    // that left a box on `pushed` with the worker on `worker`, cannot be
    // solved. True only when that is proven; false when not known.
    bool dead(const uint16_t* boxes, int n, int pushed, int worker);

    // What the tables hold now; they stop growing at a fixed size, and
    // within a call of dead() by more than `room` bytes (the search's memory
    // bound less what it holds): then they learn nothing more.
    size_t bytes() const;
    void set_room(size_t room);
    // The most bytes held at once since set_room.
    size_t call_peak() const { return call_peak_; }
    const DeadlockStats& stats() const { return stats_; }
    size_t patterns() const { return patterns_.size(); }
    // Whether it searches corrals too (corral_proof.h; on unless told):
    // the push-optimal search, whose expansions are cheap, ran slower for
    // the few it saved.
    void set_corral_proofs(bool on) { prove_corrals_ = on; }
    // Publishes what it learns to `exchange` and takes what others publish
    // there (a few times a thousand lookups).
    void share_with(PatternExchange* exchange) { exchange_ = exchange; }

    // dead() for a search that holds `held` bytes (these tables included)
    // under a bound of `max_bytes` (0: none): the tables grow only into the
    // room left, and `peak` rises to the most the search held meanwhile.
    // Every growth is claimed from `claim` too, when there is one (stages
    // that run at once share their bound).
    bool dead_within(const uint16_t* boxes, int n, int pushed, int worker, size_t held,
                     size_t max_bytes, size_t& peak, MemoryClaim* claim = nullptr);

private:
    friend class CorralProver;  // searches with the lone-box table and the patterns, learns into them
    using Pattern = DeadlockPattern;
    struct SubSearch;
    // Keeps `p` unless it is known, the memory room allowing.
    void store(const Pattern& p);
    // Keeps `p` and publishes it to the exchange when it is new.
    void keep(const Pattern& p);
    // Takes the patterns others published since the last look.
    void take_shared();

    // Whether a box on `box` alone, the worker on the side `side` of it
    // (kOffset's order), can reach a goal.
    bool lone_box_lost(int box, int side) const { return !lone_alive_[box][side]; }
    void find_lone_boxes();
    // `bloom`: bloom_of the position's boxes, to pass over most patterns
    // without looking at them.
    bool matches(const Scratch& boxes, uint64_t bloom, int pushed, int worker) const;
    static uint64_t bloom_of(int cell) { return uint64_t(1) << (cell % 64); }
    // Searches the sub-position of `cells` (sorted) with the worker on
    // `worker`: 1 dead, 0 solvable, -1 not known (the cap came first).
    int judge(const uint16_t* cells, int n, int worker);
    void learn(const uint16_t* cells, int n, int worker);
    // Takes `extra` bytes from the room if it has them.
    bool fits(size_t extra);
    void remember(KeySet& set, uint64_t key);

    const SearchLevel& lv_;
    int min_distance_[kCells];
    bool lone_alive_[kCells][4] = {};
    Scratch full_;  // the boxes of the position being judged
    std::vector<Pattern> patterns_;
    struct Entry {
        uint64_t bloom;  // bloom_of its cells, or-ed
        uint32_t id;
    };
    std::vector<Entry> by_cell_[kCells];  // the patterns holding a box there
    KeySet dead_keys_, alive_keys_;          // sub-positions searched before
    std::unique_ptr<SubSearch> sub_;
    std::unique_ptr<CorralProver> corrals_;
    bool prove_corrals_ = true;
    DeadlockStats stats_;
    size_t index_bytes_ = 0;  // the capacity of by_cell_
    size_t room_ = SIZE_MAX, call_peak_ = 0;
    MemoryClaim* claim_ = nullptr;  // within a call of dead_within
    PatternExchange* exchange_ = nullptr;
    size_t taken_ = 0;  // patterns of the exchange looked at
};

}  // namespace solver_detail
