// kistron-levels: solves the level files in ./screens and prints a table of
// their figures, or with --lurd one "<level> <solution>" line per level.
//
//   kistron-levels [--lurd] [--max-nodes N] [first [last]]
//
// Exit code 0 when every level was solved, 1 otherwise.
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "puzzle/board.h"
#include "puzzle/level.h"
#include "solver/solver.h"
#include "common/tool_cli.h"

const ToolCli tool_cli = {
    "kistron-levels", "[--lurd] [--max-nodes N] [first [last]]",
    "Solves the level files screens/screen.first to screens/screen.last (default\n"
    "1 to 50) below the current directory and prints a table of their figures:\n"
    "size, boxes, optimal pushes, moves, box changes, search nodes and time.\n",
    "Writes nothing. Exit codes: 0 every level solved, 1 a level missing or\n"
    "not solved, 64 usage.\n",
    "unknown argument"};

namespace {

// Width and height of the part of the board the level's walls take up.
void level_size(const Board& b, int& width, int& height) {
    int max_x = -1, max_y = -1;
    for (int x = 0; x < kBoardSide; ++x) {
        for (int y = 0; y < kBoardSide; ++y) {
            if (b.play[cell_index(x, y)] == kFloor) continue;
            if (x > max_x) max_x = x;
            if (y > max_y) max_y = y;
        }
    }
    width = max_x + 1;
    height = max_y + 1;
}

int count_boxes(const Board& b) {
    int n = 0;
    for (int i = 0; i < kBoardCells; ++i) n += b.play[i] == kBox;
    return n;
}

}  // namespace

int main(int argc, char** argv) {
    bool lurd = false;
    SolveLimits limits;
    int first = 1, last = 50;
    std::vector<std::string> levels = read_arguments(
        argc, argv,
        {{"--lurd", 0, nullptr, "print one \"<level> <solution>\" line per level instead",
          [&](const char*) { lurd = true; }},
         {"--max-nodes", 0, "N", "give up on a level after N search nodes",
          [&](const char* value) {
              limits.max_nodes =
                  static_cast<uint64_t>(number_argument("--max-nodes", value, 1, LONG_MAX));
          }}},
        2);
    for (size_t k = 0; k < levels.size(); ++k) {
        int n = static_cast<int>(number_argument("a level", levels[k].c_str(), 1, 32766));
        if (k == 0) first = n;
        last = n;
    }

    bool all_solved = true;
    double total_seconds = 0;
    uint64_t total_nodes = 0;
    if (!lurd) {
        std::printf("%5s %7s %5s %6s %6s %7s %10s %9s  %s\n", "level", "size", "boxes", "pushes",
                    "moves", "changes", "nodes", "seconds", "result");
    }
    for (int level = first; level <= last; ++level) {
        Board start;
        if (!load_level(static_cast<int16_t>(level), start)) {
            std::fprintf(stderr, "level %d: screens/screen.%d cannot be opened\n", level, level);
            all_solved = false;
            continue;
        }
        SolveResult r = solve_board(start, limits);
        total_seconds += r.seconds;
        total_nodes += r.nodes;
        if (r.status != SolveStatus::solved) all_solved = false;
        if (lurd) {
            if (r.status == SolveStatus::solved) {
                std::printf("%d %s\n", level, r.lurd.c_str());
            } else {
                std::fprintf(stderr, "level %d: %s %s\n", level, status_name(r.status),
                             r.note.c_str());
            }
            continue;
        }
        int width = 0, height = 0;
        level_size(start, width, height);
        char size[32];
        std::snprintf(size, sizeof size, "%dx%d", width, height);
        std::printf("%5d %7s %5d %6d %6d %7d %10llu %9.3f  %s%s%s\n", level, size,
                    count_boxes(start), r.pushes, r.moves, r.box_changes,
                    static_cast<unsigned long long>(r.nodes), r.seconds, status_name(r.status),
                    r.note.empty() ? "" : ": ", r.note.c_str());
    }
    if (!lurd) {
        std::printf("total %10llu nodes %9.3f seconds\n",
                    static_cast<unsigned long long>(total_nodes), total_seconds);
    }
    return all_solved ? 0 : 1;
}
