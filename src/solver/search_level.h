// The search's view of a level: the board inside a ring of wall, with what
// is worked out once before a search (dead squares, push distances, the goal
// room and the order that fills it). Shared by the parts of the solver.
#pragma once

#include <algorithm>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "puzzle/board.h"
#include "puzzle/rules.h"

namespace solver_detail {

// The board with a ring of wall around it, so no neighbour test needs a
// bounds check: a push over the board's edge meets a wall, as in the game.
inline constexpr int kSide = kBoardSide + 2;
inline constexpr int kCells = kSide * kSide;
inline constexpr int kMaxBoxes = 64;
inline constexpr int kInf = 1 << 20;
inline constexpr int kOffset[4] = {-kSide, kSide, -1, 1};  // up, down, left, right
inline constexpr int16_t kMoveCode[4] = {kUp, kDown, kLeft, kRight};

constexpr int padded(int x, int y) { return (y + 1) * kSide + (x + 1); }

enum class Mode { optimal, any };

class DeadlockTable;

struct SearchLevel {
    bool wall[kCells] = {};
    bool goal[kCells] = {};
    bool dead[kCells] = {};          // a box here can never reach a goal
    uint32_t open_rows[kSide] = {};  // bit x of row y: (x, y) is no wall
    int first_row = 1, last_row = 0;  // the rows that hold any floor
    std::vector<int> goals;
    std::vector<std::vector<int>> push_distance;  // [goal][cell], kInf if none
    // Goal rooms, which the boxes fill in a planned order: a room that one
    // cell or two, its door, are the only way to, or else the goal areas of
    // the packing plan, their entrances the doors.
    bool has_room = false;
    bool open_rooms = false;  // the rooms are goal areas, with doors of their own
    bool in_room[kCells] = {};
    bool door[kCells] = {};
    bool box_area[kCells] = {};   // the rooms and their doors
    int8_t room_of[kCells] = {};  // the room of a box_area cell
    std::vector<std::vector<int>> fill_orders;  // each room's goals, in the order they are filled
    int order_of[kCells] = {};  // a goal's place in its room's fill order
    int start_worker = 0;
    std::vector<uint16_t> start_boxes;
    uint64_t box_key[kCells] = {};
    uint64_t worker_key[kCells] = {};
    // What the searches learn about lost positions (deadlock_table.h),
    // shared by every search of the level; none before it is set up.
    DeadlockTable* learned = nullptr;
};

// `boxes` (n, sorted) with box `i` moved to `to`, into `out`, still sorted:
// the moved box slides to its place.
inline void moved_boxes(const uint16_t* boxes, int n, int i, int to, uint16_t* out) {
    std::copy(boxes, boxes + n, out);
    int at = i;
    for (; at > 0 && out[at - 1] > to; --at) out[at] = out[at - 1];
    for (; at + 1 < n && out[at + 1] < to; ++at) out[at] = out[at + 1];
    out[at] = static_cast<uint16_t>(to);
}

// The hash of a state: its boxes and the smallest cell of the worker's region.
inline uint64_t state_hash(const SearchLevel& lv, const uint16_t* boxes, int n, int worker) {
    uint64_t hash = lv.worker_key[worker];
    for (int i = 0; i < n; ++i) hash ^= lv.box_key[boxes[i]];
    return hash;
}

// Reads the Board into `lv`; a message when it is no level the solver takes.
std::string read_level(const Board& b, SearchLevel& lv);
// Push distances from every cell to every goal, and the dead squares.
void find_push_distances(SearchLevel& lv);
// A goal room behind a door of one or two cells, and its fill order; else
// the goal areas that the packing plan fills.
void find_goal_room(SearchLevel& lv);
// The pushes that bring a box from `box` to `target` with the worker
// standing on `worker` beside it, the box keeping to `room` and `blocked`
// cells in everyone's way. Empty when there are none.
std::vector<std::pair<int, int>> push_path(const SearchLevel& lv, const bool* room,
                                           const bool* blocked, int box, int worker, int target);

}  // namespace solver_detail
