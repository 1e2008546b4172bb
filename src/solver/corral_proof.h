// Corrals proven lost. A corral is floor the worker cannot reach, fenced by
// boxes (its barrier) and walls. Its barrier boxes, searched alone with every
// other box taken off the board, often cannot all reach goals whatever is
// pushed: then no position that holds them, the worker on the same side,
// can be solved (fewer boxes only make a level easier). After a push that
// fenced a corral beside the pushed box, a corral whose barrier boxes cannot
// be pushed out of its way now is searched so, within a cap, its barrier
// with the boxes outside that hold one of it in place; a barrier that cannot
// be solved becomes a pattern of the deadlock table, shrunk to the fewest
// boxes that still cannot. When each such corral alone can be solved, the
// barriers of all the position's corrals are searched together too: corrals
// that each could be opened alone can be lost together.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

#include "solver/deadlock_table.h"
#include "solver/scratch.h"
#include "solver/search_level.h"

namespace solver_detail {

struct Corrals;

class CorralProver {
public:
    // Barrier boxes searched at most: larger barriers are rarely proven lost
    // within the cap, and their searches cost the most (eight instead of
    // six halved the feature search's expansions on a level of the classic
    // collection).
    static constexpr int kMaxBoxes = DeadlockPattern::kMaxSubset;

    CorralProver(const SearchLevel& lv, DeadlockTable& table);
    ~CorralProver();

    // Whether a corral of the position whose boxes `full` holds, just after
    // a push that left a box on `pushed` with the worker on `worker`, is
    // proven lost; its pattern is then in the table. Floods `full`
    // (full.lv set).
    bool dead(Scratch& full, int pushed, int worker);

    // The bytes its scratch space and memories hold.
    size_t bytes() const;

private:
    // The barrier of the corral holding `start` (its cells marked with
    // `mark_` and added to corral_rows_) into `barrier`, sorted; its size, or -1 when it has more
    // than kMaxBoxes. `off_goal`: a box of it stands off its goal.
    int barrier_of(const Scratch& full, int start, uint16_t* barrier, bool& off_goal);
    // Whether no box of the `m` on `barrier`, around the corral marked with
    // `mark_`, can be pushed out of the corral's way now: only such corrals
    // are worth a search (a barrier that opens outwards rarely jams).
    bool fenced(const Scratch& full, const uint16_t* barrier, int m) const;
    // Whether every open side of the box on `pushed` joins the worker's
    // side `worker` through the cells around the box.
    bool joined_around(const Scratch& full, int pushed, int worker) const;
    // `barrier` (m boxes) with the boxes outside that stop one of it from
    // being pushed out of the corral's way now, sorted; their number, or m
    // when they would be too many.
    int with_blockers(const Scratch& full, uint16_t* barrier, int m) const;
    // Searches `cells` (n, sorted) alone, the worker on `worker`, within
    // `cap` sub-positions: 1 lost, 0 solvable, -1 not known.
    int search(const uint16_t* cells, int n, int worker, size_t cap);
    // Whether the barrier `cells` is proven lost (1; its pattern is then
    // learned), searched and not (0), or searched before (-1).
    int prove(const uint16_t* cells, int n, int worker);
    bool make_room();

    const SearchLevel& lv_;
    DeadlockTable& table_;
    int min_distance_[kCells];
    Scratch scratch_;
    std::unique_ptr<Corrals> restrict_;  // the corrals among the boxes searched
    uint32_t corral_[kCells] = {};  // == mark_: in a corral found
    uint32_t mark_ = 0;
    uint32_t corral_rows_[kSide] = {};  // the corrals searched, as row masks
    uint32_t boxed_[kCells] = {};  // == box_mark_: in the barrier being gathered
    uint32_t box_mark_ = 0;
    int cells_[kCells];
    // The search's sub-positions: their cells, n to each, the worker's
    // region (its smallest cell), the parent.
    std::vector<uint16_t> pool_;
    std::vector<uint16_t> workers_;
    std::vector<int32_t> parents_;
    std::vector<uint32_t> seen_;   // ids + 1 in open addressing, 0 free
    std::vector<uint32_t> filled_;  // the slots of seen_ in use
    std::vector<std::pair<int, int>> heap_;  // (-h, id): the nearest to solved first
    KeySet tried_;  // barriers with the worker's region searched before
    KeySet alive_;  // sub-positions known solvable (hashes: a clash only loses a proof)
    bool ready_ = false;
};

}  // namespace solver_detail
