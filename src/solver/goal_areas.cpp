#include "solver/goal_areas.h"

#include <algorithm>

namespace solver_detail {

std::vector<char> playable_floor(const SearchLevel& lv) {
    std::vector<char> playable(kCells, 0);
    std::vector<int> walk{lv.start_worker};
    playable[size_t(lv.start_worker)] = 1;
    for (size_t k = 0; k < walk.size(); ++k) {
        for (int d : kOffset) {
            int c = walk[k] + d;
            if (lv.wall[c] || playable[size_t(c)]) continue;
            playable[size_t(c)] = 1;
            walk.push_back(c);
        }
    }
    return playable;
}

std::vector<GoalArea> find_goal_areas(const SearchLevel& lv) {
    std::vector<char> playable = playable_floor(lv);
    // A cell of some area: a goal, or floor beside one that a box may stand on.
    std::vector<char> member(kCells, 0);
    for (int g : lv.goals) {
        if (!playable[size_t(g)]) continue;
        member[size_t(g)] = 1;
        for (int d : kOffset) {
            int c = g + d;
            if (playable[size_t(c)] && !lv.dead[c]) member[size_t(c)] = 1;
        }
    }
    std::vector<int> area_of(kCells, -1);
    std::vector<GoalArea> areas;
    for (int g : lv.goals) {
        if (!member[size_t(g)] || area_of[size_t(g)] >= 0) continue;
        GoalArea a;
        area_of[size_t(g)] = int(areas.size());
        a.cells.push_back(g);
        for (size_t k = 0; k < a.cells.size(); ++k) {
            for (int d : kOffset) {
                int c = a.cells[k] + d;
                if (!member[size_t(c)] || area_of[size_t(c)] >= 0) continue;
                area_of[size_t(c)] = int(areas.size());
                a.cells.push_back(c);
            }
        }
        areas.push_back(std::move(a));
    }
    for (size_t i = 0; i < areas.size(); ++i) {
        GoalArea& a = areas[i];
        std::sort(a.cells.begin(), a.cells.end());
        for (int c : a.cells) {
            if (lv.goal[c]) a.goals.push_back(c);
            // Pushed in from the cell beside it, the worker one further out.
            for (int d : kOffset) {
                int from = c - d, worker = c - 2 * d;
                if (!playable[size_t(from)] || lv.dead[from] || area_of[size_t(from)] == int(i)) continue;
                if (worker < 0 || worker >= kCells || lv.wall[worker]) continue;
                a.entrances.push_back(c);
                break;
            }
        }
    }
    return areas;
}

}  // namespace solver_detail
