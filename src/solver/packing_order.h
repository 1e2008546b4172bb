// The order in which the goals are best filled, worked out once per level
// backwards from the solved position: the packing plan of the goal areas.
#pragma once

#include <vector>

#include "solver/goal_areas.h"
#include "solver/search_level.h"

namespace solver_detail {

// How the boxes fill the goals. Taken backwards from every goal filled, a
// box is pulled out of its goal area, the boxes still on goals standing,
// one at a time: the boxes taken out first are the last to come in, each
// by the entrance it left by, and on to where a box can have come from
// with the boxes packed before it in place (where no plan has that, as
// where a box reaches an entrance only through the area itself and out
// again, it need only leave the areas). Of the boxes that can leave, the one that
// leaves the most of the areas' free floor open to the outside goes
// first, then the one nearest to floor off the goals, then the one that
// leaves in the fewest pulls: so the areas stay passable while they fill,
// and goals deep inside a block come before those at its edge, which would
// fence them in.
struct PackingPlan {
    std::vector<GoalArea> areas;
    // Every goal, the first to be filled first. The first `unplanned` are
    // those no box could be pulled out of, the others standing: their
    // order is only that of the fewest pulls off the goals, and they have
    // no entrance.
    std::vector<int> order;
    std::vector<int> entrance;  // for each goal of order, the area cell its box comes in by, or -1
    std::vector<int> area;      // for each goal of order, its area, or -1
    int unplanned = 0;
    // Each area's goals in the order of `order`, and whether the plan
    // holds every one of them.
    std::vector<std::vector<int>> area_order;
    std::vector<bool> area_planned;
};

PackingPlan packing_plan(const SearchLevel& lv);

// The goals of packing_plan in their order.
std::vector<int> packing_order(const SearchLevel& lv);

}  // namespace solver_detail
