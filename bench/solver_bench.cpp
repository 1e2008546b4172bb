// Solves the fifty shipped levels and prints the solver's time for each and
// in total (best of three rounds). Linked with the solver library (src/solver).
#include <unistd.h>

#include <cstdio>
#include <vector>

#include "puzzle/board.h"
#include "puzzle/level.h"
#include "solver/solver.h"

int main() {
    // The build folder holds the shipped levels as the door's folder screens.
    if (chdir(KISTRON_BUILD_DIR) != 0) {
        std::perror(KISTRON_BUILD_DIR);
        return 1;
    }
    std::vector<Board> levels;
    Board board;
    for (int16_t n = 1; load_level(n, board); ++n) levels.push_back(board);
    if (levels.empty()) {
        std::fprintf(stderr, "no levels in %s/screens\n", KISTRON_BUILD_DIR);
        return 1;
    }
    constexpr int kRounds = 3;
    std::vector<double> best(levels.size(), 1e9);
    std::vector<unsigned long long> nodes(levels.size());
    double best_total = 1e9;
    bool all_solved = true;
    for (int round = 0; round < kRounds; ++round) {
        double total = 0;
        for (size_t i = 0; i < levels.size(); ++i) {
            SolveResult r = solve_board(levels[i]);
            if (r.status != SolveStatus::solved) all_solved = false;
            total += r.seconds;
            nodes[i] = r.nodes;
            if (r.seconds < best[i]) best[i] = r.seconds;
        }
        if (total < best_total) best_total = total;
    }
    unsigned long long all_nodes = 0;
    for (size_t i = 0; i < levels.size(); ++i) {
        std::printf("level %2zu  %9llu nodes  %8.4f s\n", i + 1, nodes[i], best[i]);
        all_nodes += nodes[i];
    }
    std::printf("solver: %zu levels, %llu nodes, %.3f s in total (best of %d rounds)%s\n",
                levels.size(), all_nodes, best_total, kRounds,
                all_solved ? "" : ", NOT ALL SOLVED");
    return all_solved ? 0 : 1;
}
