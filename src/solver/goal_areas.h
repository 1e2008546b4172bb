// The goal areas of a level: each connected group of goals with the floor
// around it, and the cells by which a box can be pushed into it.
#pragma once

#include <vector>

#include "solver/search_level.h"

namespace solver_detail {

struct GoalArea {
    std::vector<int> cells;      // its goals and the floor beside them
    std::vector<int> goals;
    std::vector<int> entrances;  // its cells a box reaches by a push from outside it
};

// The cells the worker can ever walk to, boxes aside: 1 for each.
std::vector<char> playable_floor(const SearchLevel& lv);

// The goal areas of `lv`, on the floor the worker can ever walk. The goals
// and the floor cells beside a goal form the areas, joined where they
// touch; a floor cell of the level that belongs to none is outside.
std::vector<GoalArea> find_goal_areas(const SearchLevel& lv);

}  // namespace solver_detail
