// The level's floor split into rooms joined by tunnels, and how many of
// those joins the boxes of a position shut: a feature of the feature-space
// search (a box in a tunnel keeps the worker out of the room behind it).
#pragma once

#include <cstdint>
#include <vector>

#include "solver/search_level.h"

namespace solver_detail {

// A tunnel: narrow cells next to one another (cells in no 2x2 square of
// floor), with the room cells beside it.
struct RoomLink {
    struct Door {
        int cell;    // a room cell beside the tunnel
        int room;
        int tunnel;  // the tunnel cell it opens on, an index into cells
    };
    std::vector<int> cells;
    std::vector<int> next;  // per cell four neighbours in the tunnel (index, -1 none)
    std::vector<Door> doors;
    std::vector<int> rooms;     // the distinct rooms it joins, two or more
    uint32_t rows[kSide] = {};  // its cells and doors as row masks
};

struct Rooms {
    int count = 0;
    std::vector<int> room_of;  // per cell; -1 for tunnels and floor never walked
    std::vector<RoomLink> links;  // only tunnels that join two rooms or more
    uint32_t rows[kSide] = {};    // every link's cells and doors
};

// Splits the floor the worker can walk (`rows`, as playable_rows gives it)
// into rooms and the tunnels between them.
Rooms find_rooms(const uint32_t* rows);

// The pairs of rooms joined by a tunnel between which the worker cannot
// pass through it, the boxes on `box_rows` standing in the way.
int blocked_links(const Rooms& rooms, const uint32_t* box_rows);

}  // namespace solver_detail
