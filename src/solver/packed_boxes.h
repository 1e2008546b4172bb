// A state's boxes as a search stores them: one byte a box, the number of its
// cell among those a box can reach, on a level of at most 256 of them, else
// the two bytes of the cell itself. Numbers follow the cells' order, so
// boxes sorted by cell stay sorted, and two states hold the same boxes
// exactly when their bytes are equal.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "solver/search_level.h"

namespace solver_detail {

struct PackedBoxes {
    bool narrow = true;
    int n = 0;
    uint8_t number[kCells] = {};
    uint16_t cell_of[256] = {};

    // Numbers the cells a box can ever stand on: the floor the worker can
    // walk from the start, boxes aside (a box moves only into a cell beside
    // him), and the boxes' and goals' cells.
    void setup(const SearchLevel& lv, int boxes) {
        n = boxes;
        bool box_floor[kCells] = {};
        int queue[kCells], count = 0;
        auto reach = [&](int c) {
            if (lv.wall[c] || box_floor[c]) return;
            box_floor[c] = true;
            queue[count++] = c;
        };
        reach(lv.start_worker);
        for (int head = 0; head < count; ++head) {
            for (int d : kOffset) reach(queue[head] + d);
        }
        for (int c : lv.start_boxes) box_floor[c] = true;
        for (int c : lv.goals) box_floor[c] = true;
        int floor = 0;
        for (int c = 0; c < kCells; ++c) {
            if (!box_floor[c]) continue;
            if (floor < 256) {
                number[c] = uint8_t(floor);
                cell_of[floor] = uint16_t(c);
            }
            ++floor;
        }
        narrow = floor <= 256;
    }
    // Bytes a state's boxes take.
    size_t width() const { return narrow ? size_t(n) : sizeof(uint16_t) * size_t(n); }
    void pack(const uint16_t* boxes, uint8_t* out) const {
        if (!narrow) {
            std::memcpy(out, boxes, width());
            return;
        }
        for (int i = 0; i < n; ++i) out[i] = number[boxes[i]];
    }
    void unpack(const uint8_t* in, uint16_t* boxes) const {
        if (!narrow) {
            std::memcpy(boxes, in, width());
            return;
        }
        for (int i = 0; i < n; ++i) boxes[i] = cell_of[in[i]];
    }
};

}  // namespace solver_detail
