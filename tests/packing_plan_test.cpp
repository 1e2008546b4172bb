// The goal areas of a level, their entrances, and the packing plan worked
// out backwards from the solved position, on boards of our own.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "puzzle/board.h"
#include "puzzle/level.h"
#include "solver/goal_areas.h"
#include "solver/packing_order.h"
#include "solver/search_level.h"

namespace {

using solver_detail::padded;

// The search's view of the level in `text`, with its dead squares.
std::unique_ptr<solver_detail::SearchLevel> level_of(const std::string& text) {
    std::vector<std::string> rows;
    std::istringstream in(text);
    for (std::string row; std::getline(in, row);) rows.push_back(row);
    Board b{};
    read_level_rows(rows, b);
    auto lv = std::make_unique<solver_detail::SearchLevel>();
    EXPECT_EQ(solver_detail::read_level(b, *lv), "");
    solver_detail::find_push_distances(*lv);
    return lv;
}

using Cells = std::vector<std::pair<int, int>>;

int cell(const std::pair<int, int>& xy) { return padded(xy.first, xy.second); }

std::vector<int> cells(const Cells& xys) {
    std::vector<int> out;
    for (const auto& xy : xys) out.push_back(cell(xy));
    std::sort(out.begin(), out.end());
    return out;
}

// Three goals in a passage through a wall, open at both ends.
const char kPassage[] =
    "#############\n"
    "#           #\n"
    "#    ###    #\n"
    "# @$ ...  $ #\n"
    "#  $ ###    #\n"
    "#           #\n"
    "#############\n";

// Two goals where a passage from above meets one across.
const char kJunction[] =
    "###########\n"
    "#####@#####\n"
    "##### #####\n"
    "##### #####\n"
    "# $  ..  $#\n"
    "###########\n";

// A block of goals in the open, reached from every side.
const char kBlock[] =
    "#########\n"
    "#@      #\n"
    "# $ $ $ #\n"
    "#  ...  #\n"
    "# $...$ #\n"
    "#  ...  #\n"
    "# $ $ $ #\n"
    "#   $   #\n"
    "#########\n";

// A column of goals open above and below; below lies a pocket that a
// passage from above leads into.
const char kPocket[] =
    "#########\n"
    "#  @    #\n"
    "# $ $ $ #\n"
    "### ##.##\n"
    "### ##.##\n"
    "### ##.##\n"
    "##     ##\n"
    "##     ##\n"
    "#########\n";

TEST(GoalAreas, FindsEachGroupOfGoalsAndEveryEntrance) {
    struct Case {
        const char* name;
        const char* text;
        std::vector<Cells> goals, entrances;  // of each area
    };
    const Case cases[] = {
        {"passage", kPassage, {{{5, 3}, {6, 3}, {7, 3}}}, {{{4, 3}, {8, 3}}}},
        {"junction", kJunction, {{{5, 4}, {6, 4}}}, {{{5, 3}, {4, 4}, {7, 4}}}},
        // The ring around the block but its corners, which touch no goal;
        // in the middle of each side a box comes only from a neighbour in
        // the ring, the worker having no room behind it.
        {"block",
         kBlock,
         {{{3, 3}, {4, 3}, {5, 3}, {3, 4}, {4, 4}, {5, 4}, {3, 5}, {4, 5}, {5, 5}}},
         {{{3, 2}, {5, 2}, {2, 3}, {6, 3}, {2, 5}, {6, 5}, {3, 6}, {5, 6}}}},
        // Apart, two areas; the goal in the pocket has none but its cell below.
        {"two areas",
         "#########\n"
         "###.#####\n"
         "#@ $ $ .#\n"
         "#########\n",
         {{{3, 1}}, {{7, 2}}},
         {{{3, 2}}, {{6, 2}}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto lv = level_of(c.text);
        auto areas = solver_detail::find_goal_areas(*lv);
        ASSERT_EQ(areas.size(), c.goals.size());
        for (size_t a = 0; a < areas.size(); ++a) {
            EXPECT_EQ(areas[a].goals, cells(c.goals[a]));
            std::vector<int> entrances = areas[a].entrances;
            std::sort(entrances.begin(), entrances.end());
            EXPECT_EQ(entrances, cells(c.entrances[a]));
        }
    }
}

// Whether a box from where one starts can be pushed to `goal` at all, the
// `blocked` cells in everyone's way and the worker starting where it starts.
bool reachable_from_start(const solver_detail::SearchLevel& lv, const bool* blocked, int goal) {
    using solver_detail::kCells;
    using solver_detail::kOffset;
    bool anywhere[kCells];
    std::fill(anywhere, anywhere + kCells, true);
    for (int box : lv.start_boxes) {
        if (blocked[box]) continue;
        std::vector<char> reach(kCells, 0);
        std::vector<int> walk{lv.start_worker};
        reach[size_t(lv.start_worker)] = 1;
        for (size_t k = 0; k < walk.size(); ++k) {
            for (int d : kOffset) {
                int c = walk[k] + d;
                if (lv.wall[c] || blocked[c] || c == box || reach[size_t(c)]) continue;
                reach[size_t(c)] = 1;
                walk.push_back(c);
            }
        }
        for (int d : kOffset) {
            if (!reach[size_t(box - d)]) continue;
            if (box == goal || !solver_detail::push_path(lv, anywhere, blocked, box, box - d, goal).empty()) return true;
        }
    }
    return false;
}

// Follows the plan forwards: each box, the goals before it filled, can be
// pushed from outside its area in by its entrance and on to its goal
// without leaving the area; on a level that can be solved (`from_start`),
// some box can get there from where it starts.
void expect_followable(const solver_detail::SearchLevel& lv, const solver_detail::PackingPlan& plan,
                       bool from_start) {
    bool in_area[solver_detail::kCells] = {}, blocked[solver_detail::kCells] = {};
    for (const auto& a : plan.areas) {
        for (int c : a.cells) in_area[c] = true;
    }
    for (size_t k = size_t(plan.unplanned); k < plan.order.size(); ++k) {
        int goal = plan.order[k], e = plan.entrance[k];
        ASSERT_GE(e, 0);
        EXPECT_TRUE(in_area[e]);
        bool followed = false;
        for (int d = 0; d < 4; ++d) {
            int from = e - solver_detail::kOffset[d], worker = from - solver_detail::kOffset[d];
            if (lv.wall[from] || in_area[from] || lv.wall[worker]) continue;
            // Pushed onto the entrance, the worker where the box stood.
            followed = followed || e == goal ||
                       !solver_detail::push_path(lv, in_area, blocked, e, from, goal).empty();
        }
        EXPECT_TRUE(followed) << "goal " << goal << " by " << e;
        if (from_start) {
            EXPECT_TRUE(reachable_from_start(lv, blocked, goal)) << "goal " << goal;
        }
        blocked[goal] = true;
    }
}

TEST(PackingPlan, FillsTheGoalsInAnOrderThatKeepsEveryOneReachable) {
    struct Case {
        const char* name;
        const char* text;
        Cells order, entrances;  // empty: any order the plan can follow
        bool solvable = true;  // the junction's boxes cannot be got behind
    };
    const Case cases[] = {
        // The middle goal first, by either end; then the ends, each by its own.
        {"passage", kPassage, {{6, 3}, {7, 3}, {5, 3}}, {{4, 3}, {8, 3}, {4, 3}}},
        {"junction", kJunction, {{6, 4}, {5, 4}}, {{7, 4}, {5, 3}}, false},
        {"block", kBlock, {}, {}},
        // The way in from below lies behind a pocket that a box enters by a
        // passage from above, where the worker gets behind it only through
        // the goals: the goal by it first, while they are empty, the others
        // from above.
        {"pocket", kPocket, {{6, 5}, {6, 4}, {6, 3}}, {{6, 6}, {6, 2}, {6, 2}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto lv = level_of(c.text);
        auto plan = solver_detail::packing_plan(*lv);
        EXPECT_EQ(plan.unplanned, 0);
        ASSERT_EQ(plan.order.size(), lv->goals.size());
        std::vector<int> sorted = plan.order, goals = lv->goals;
        std::sort(sorted.begin(), sorted.end());
        std::sort(goals.begin(), goals.end());
        EXPECT_EQ(sorted, goals);
        if (!c.order.empty()) {
            std::vector<int> order, entrances;
            for (const auto& xy : c.order) order.push_back(cell(xy));
            for (const auto& xy : c.entrances) entrances.push_back(cell(xy));
            EXPECT_EQ(plan.order, order);
            EXPECT_EQ(plan.entrance, entrances);
        }
        for (bool whole : plan.area_planned) EXPECT_TRUE(whole);
        expect_followable(*lv, plan, c.solvable);
    }
    // The block fills from the inside: its middle goal before the four beside it.
    auto lv = level_of(kBlock);
    auto plan = solver_detail::packing_plan(*lv);
    auto place = [&](int x, int y) {
        return std::find(plan.order.begin(), plan.order.end(), padded(x, y)) - plan.order.begin();
    };
    for (auto [x, y] : Cells{{4, 3}, {3, 4}, {5, 4}, {4, 5}}) EXPECT_LT(place(4, 4), place(x, y));
}

// A goal that no box can be pulled off (nor pushed onto): the plan holds
// the other area whole and this one only in the order of the old rule,
// first and without an entrance.
TEST(PackingPlan, LeavesWhatItCannotPlanFirstAndUnplanned) {
    auto lv = level_of(
        "#########\n"
        "###.#####\n"
        "#@ $ $ .#\n"
        "#########\n");
    auto plan = solver_detail::packing_plan(*lv);
    EXPECT_EQ(plan.unplanned, 1);
    EXPECT_EQ(plan.order, (std::vector<int>{padded(3, 1), padded(7, 2)}));
    EXPECT_EQ(plan.entrance, (std::vector<int>{-1, padded(6, 2)}));
    EXPECT_EQ(plan.area, (std::vector<int>{0, 1}));
    EXPECT_EQ(plan.area_planned, (std::vector<bool>{false, true}));
    EXPECT_EQ(solver_detail::packing_order(*lv), plan.order);
}

// A block of goals with one way in, in the middle of its side: once the
// middle row is out, no box can be pulled out past the others one at a
// time. Pulled out together, the boxes of the rows above and below step
// aside into the middle row and the worker's strip above the block, so the
// plan holds every goal: the corner by the way in first, the middle row
// last, from the far end in.
TEST(PackingPlan, PlansAnAreaWhereBoxesMustPassEachOther) {
    auto lv = level_of(
        "################\n"
        "#@             #\n"
        "# $ $ $ ###### #\n"
        "#  $ $  ###    #\n"
        "# $ $ $ ###    #\n"
        "#  $ $   #....##\n"
        "# $ $     ....##\n"
        "#        #....##\n"
        "################\n");
    auto plan = solver_detail::packing_plan(*lv);
    EXPECT_EQ(plan.unplanned, 0);
    EXPECT_EQ(plan.area_planned, (std::vector<bool>{true}));
    std::vector<int> sorted = plan.order, goals = lv->goals;
    std::sort(sorted.begin(), sorted.end());
    std::sort(goals.begin(), goals.end());
    EXPECT_EQ(sorted, goals);
    EXPECT_EQ(plan.entrance, std::vector<int>(goals.size(), padded(9, 6)));
    ASSERT_EQ(plan.order.size(), 12u);
    EXPECT_EQ(plan.order.front(), padded(10, 5));
    EXPECT_EQ(std::vector<int>(plan.order.end() - 4, plan.order.end()),
              (std::vector<int>{padded(13, 6), padded(12, 6), padded(11, 6), padded(10, 6)}));
}

// The greedy stage's rooms: the goal areas with their plans when no room
// lies behind a door of one or two cells.
TEST(PackingPlan, GivesTheGreedyStageItsRooms) {
    auto lv = level_of(kPassage);
    solver_detail::find_goal_room(*lv);
    ASSERT_TRUE(lv->has_room);
    EXPECT_TRUE(lv->open_rooms);
    ASSERT_EQ(lv->fill_orders.size(), 1u);
    EXPECT_EQ(lv->fill_orders[0], solver_detail::packing_plan(*lv).order);
    EXPECT_TRUE(lv->door[padded(4, 3)] && lv->door[padded(8, 3)]);
    EXPECT_FALSE(lv->door[padded(5, 3)]);
    EXPECT_TRUE(lv->in_room[padded(4, 3)] && lv->in_room[padded(6, 3)]);
}

}  // namespace
