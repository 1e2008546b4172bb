// Feeds arbitrary bytes to the level reader as a level file and checks that
// the Board it leaves holds only cell codes, with the layers agreeing.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "puzzle/board.h"
#include "puzzle/level.h"

namespace {

bool valid_board(const Board& b) {
    for (int i = 0; i < kBoardCells; ++i) {
        uint8_t play = b.play[i], under = b.floor[i];
        if (under != kWall && under != kGoal && under != kFloor) return false;
        switch (play) {
            case kWall:
            case kGoal:
            case kFloor:
                if (under != play) return false;
                break;
            case kBox:
            case kWorker:
                if (under != kGoal && under != kFloor) return false;
                break;
            default:
                return false;
        }
    }
    return b.worker_x >= 0 && b.worker_x < kBoardSide && b.worker_y >= 0 && b.worker_y < kBoardSide;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // The loader never looks past kLevelTextMax bytes of a file.
    if (size > kLevelTextMax) size = kLevelTextMax;
    Board b;
    read_level_text(data, size, b);
    if (!valid_board(b)) std::abort();
    return 0;
}
