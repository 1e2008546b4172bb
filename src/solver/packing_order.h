// The order in which the goals are best filled, worked out once per level
// backwards from the solved position.
#pragma once

#include <vector>

#include "solver/search_level.h"

namespace solver_detail {

// The goals in packing order, the first to be filled first. Starting from
// every goal filled, the box that can be pulled off the goals in the fewest
// pulls, the other boxes still standing, is taken off next: the first taken
// off is the last to be filled. So goals deep inside a block of goals come
// before those at its edge, which would fence them in.
std::vector<int> packing_order(const SearchLevel& lv);

}  // namespace solver_detail
