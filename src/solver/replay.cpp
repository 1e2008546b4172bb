// From a search's pushes to the letters of a solution, and back through the
// game's move rules: the replay that checks a solution and measures it.
#include <algorithm>
#include <string>
#include <vector>

#include "puzzle/rules.h"
#include "solver/search_level.h"
#include "solver/solver.h"
#include "solver/stages.h"

namespace solver_detail {

// Turns the pushes into steps and pushes, walking the shortest way to each.
std::string spell_out(const SearchLevel& lv, const std::vector<std::pair<int, int>>& pushes) {
    std::vector<uint16_t> boxes = lv.start_boxes;
    int worker = lv.start_worker;
    std::string lurd;
    for (auto [from, d] : pushes) {
        bool box_at[kCells] = {};
        for (uint16_t b : boxes) box_at[b] = true;
        int target = from - kOffset[d];
        std::vector<int> came(kCells, -1);
        std::vector<int> queue{worker};
        came[worker] = worker;
        for (size_t head = 0; head < queue.size() && came[target] < 0; ++head) {
            int c = queue[head];
            for (int dd : kOffset) {
                int n = c + dd;
                if (lv.wall[n] || box_at[n] || came[n] >= 0) continue;
                came[n] = c;
                queue.push_back(n);
            }
        }
        if (came[target] < 0) break;  // cannot happen; the replay check would fail
        std::string walk;
        for (int c = target; c != worker; c = came[c]) {
            int step = c - came[c];
            for (int k = 0; k < 4; ++k) {
                if (kOffset[k] == step) walk += letter_of_move(kMoveCode[k], false);
            }
        }
        lurd.append(walk.rbegin(), walk.rend());
        lurd += letter_of_move(kMoveCode[d], true);
        *std::find(boxes.begin(), boxes.end(), from) = static_cast<uint16_t>(from + kOffset[d]);
        worker = from;
    }
    return lurd;
}

}  // namespace solver_detail

bool replay_solves(const Board& start, const std::string& lurd) {
    Board b = start;
    for (size_t i = 0; i < lurd.size(); ++i) {
        int16_t d = direction_of_letter(lurd[i]);
        if (d == 0) return false;
        MoveOutcome out = apply_move(b, d);
        bool push = lurd[i] >= 'A' && lurd[i] <= 'Z';
        if (out.result == kBlocked || out.pushed != push) return false;
        b.worker_x = out.to_x;
        b.worker_y = out.to_y;
        bool last = i + 1 == lurd.size();
        if ((out.result == kSolved) != last) return false;
    }
    return !lurd.empty();
}

SolutionFigures solution_figures(const Board& start, const std::string& lurd) {
    SolutionFigures f;
    Board b = start;
    int last_box_x = -1, last_box_y = -1;
    for (char c : lurd) {
        int16_t d = direction_of_letter(c);
        if (d == 0) break;
        MoveOutcome out = apply_move(b, d);
        if (out.result == kBlocked) break;
        ++f.moves;
        if (out.pushed) {
            ++f.pushes;
            // The pushed box stood where the worker now is.
            if (f.pushes > 1 && (out.to_x != last_box_x || out.to_y != last_box_y)) ++f.box_changes;
            last_box_x = out.box_x;
            last_box_y = out.box_y;
        }
        b.worker_x = out.to_x;
        b.worker_y = out.to_y;
    }
    return f;
}
