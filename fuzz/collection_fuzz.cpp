// Feeds arbitrary bytes to the importer's reading of a level collection: the
// parser, the solutions beside it, the checks and the replay. A level that
// passes its checks must come back from the game's own level reader, out of
// the file the importer would write, as exactly the Board it was checked as.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "import/collection.h"
#include "import/level_check.h"
#include "puzzle/level.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string text(reinterpret_cast<const char*>(data), size);
    Collection c = parse_collection(text);
    attach_solutions(c, text);
    for (const SourceLevel& source : c.levels) {
        if (source.rows.empty()) std::abort();
        CheckedLevel level = check_level(source.rows);
        if (!level.fault.empty()) continue;
        std::string file = level_text(level.rows);
        if (file.size() > kLevelTextMax) std::abort();
        Board read;
        read.worker_x = read.worker_y = -1;
        read_level_text(reinterpret_cast<const uint8_t*>(file.data()), file.size(), read);
        if (std::memcmp(read.play, level.board.play, sizeof read.play) != 0 ||
            std::memcmp(read.floor, level.board.floor, sizeof read.floor) != 0 ||
            read.worker_x != level.board.worker_x || read.worker_y != level.board.worker_y)
            std::abort();
        if (!source.solution.empty()) replay_solution(level.board, source.solution);
    }
    return 0;
}
