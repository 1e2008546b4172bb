// The level being played: two 20 x 20 layers of cell codes and the worker.
// Cell (x, y) is at index x * 20 + y: column by column.
#pragma once

#include <cstdint>

inline constexpr int kBoardSide = 20;
inline constexpr int kBoardCells = kBoardSide * kBoardSide;

// Cell codes of both layers.
inline constexpr uint8_t kWall = '#';
inline constexpr uint8_t kBox = '$';
inline constexpr uint8_t kWorker = '@';
inline constexpr uint8_t kGoal = '.';
inline constexpr uint8_t kFloor = ' ';

struct Board {
    uint8_t play[kBoardCells] = {};   // what stands on each cell now
    uint8_t floor[kBoardCells] = {};  // what lies beneath: "#", "." or " "
    int16_t worker_x = 0;
    int16_t worker_y = 0;
};

constexpr int cell_index(int x, int y) { return x * kBoardSide + y; }

// Sets the worker's position from the play layer: the last "@" row by row,
// as the full redraw finds it. Without an "@" the position stays.
void take_worker_from_play(Board& b);
