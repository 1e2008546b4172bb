#include "puzzle/board.h"

void take_worker_from_play(Board& b) {
    for (int y = 0; y < kBoardSide; ++y)
        for (int x = 0; x < kBoardSide; ++x)
            if (b.play[cell_index(x, y)] == kWorker) {
                b.worker_x = static_cast<int16_t>(x);
                b.worker_y = static_cast<int16_t>(y);
            }
}
