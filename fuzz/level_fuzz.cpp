// Feeds arbitrary bytes to load_level as a level file and checks that the
// Board it leaves holds only cell codes, with the layers agreeing.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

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

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    // A private folder for the one level file every run rewrites.
    static char dir[] = "/tmp/kistron-level-fuzz-XXXXXX";
    if (!mkdtemp(dir) || chdir(dir) != 0) std::abort();
    if (mkdir("screens", 0700) != 0) std::abort();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FILE* f = std::fopen("screens/screen.1", "wb");
    if (!f) std::abort();
    if (size) std::fwrite(data, 1, size, f);
    std::fclose(f);
    if (load_level(1) != 1) std::abort();
    if (!valid_board(board)) std::abort();
    return 0;
}
