// What the feature-space search tells its states by: the rooms a level
// splits into and the tunnels between them that boxes shut, and the boxes
// that stand against the packing plan.
#include <gtest/gtest.h>

#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "puzzle/board.h"
#include "puzzle/level.h"
#include "solver/feature_search.h"
#include "solver/out_of_plan.h"
#include "solver/packing_order.h"
#include "solver/rooms.h"
#include "solver/scratch.h"
#include "solver/search_level.h"

namespace {

using namespace solver_detail;

struct Prepared {
    std::unique_ptr<SearchLevel> lv = std::make_unique<SearchLevel>();
    uint32_t playable[kSide] = {};
    uint32_t boxes[kSide] = {};
};

// The level of `text` (rows split at newlines) as the searches see it,
// with the floor the worker can walk and the start's boxes as row masks.
Prepared prepare(const std::string& text) {
    std::vector<std::string> rows;
    std::istringstream in(text);
    for (std::string row; std::getline(in, row);) rows.push_back(row);
    Board b;
    read_level_rows(rows, b);
    Prepared p;
    EXPECT_EQ(read_level(b, *p.lv), "");
    find_push_distances(*p.lv);
    playable_rows(*p.lv, p.playable);
    for (int c : p.lv->start_boxes) p.boxes[c / kSide] |= 1u << (c % kSide);
    return p;
}

TEST(FeatureRooms, SplitsTheFloorAtTunnelsAndCountsTheShutOnes) {
    struct Case {
        const char* text;
        int rooms, links, blocked;
    };
    const Case cases[] = {
        // Two rooms and a corridor of one cell between them, shut by a box.
        {"#########\n"
         "#@ #   .#\n"
         "#  $  $ #\n"
         "#  #   .#\n"
         "#########\n",
         2, 1, 1},
        // Three rooms in a row: a box inside the middle room shuts
        // nothing, one in a doorway or a tunnel shuts that tunnel.
        {"###########\n#@ #   #. #\n#  $   $  #\n#  #   # .#\n###########\n", 3, 2, 2},
        {"###########\n#@ #   #  #\n#    $    #\n#  #   # .#\n###########\n", 3, 2, 0},
        {"###########\n#@ #   #  #\n#   $     #\n#  #   # .#\n###########\n", 3, 2, 1},
        // One open room: no tunnel, nothing to shut.
        {"######\n#@   #\n# $ .#\n#    #\n######\n", 1, 0, 0},
        // A bay off a room joins nothing, whatever stands in it.
        {"########\n#@.  ###\n#  $ $.#\n#    ###\n########\n", 1, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        Prepared p = prepare(c.text);
        Rooms rooms = find_rooms(p.playable);
        EXPECT_EQ(rooms.count, c.rooms);
        EXPECT_EQ(int(rooms.links.size()), c.links);
        EXPECT_EQ(blocked_links(rooms, p.boxes), c.blocked);
    }
}

TEST(FeatureOutOfPlan, CountsBoxesThatSpoilThePlan) {
    struct Case {
        const char* text;
        int packed;  // goals of the plan taken as filled
        int out;
    };
    // A corridor of three goals off a room: the plan fills the far end
    // first. A box on a nearer goal shuts the goals behind it off; a box
    // at the corridor's mouth is the one to come in; a box in the room's
    // corner can reach no goal at all.
    const Case cases[] = {
        {"##########\n#@   #####\n#  $$ ...#\n#  $  ####\n#     #\n#######\n", 0, 0},
        {"##########\n#@   #####\n#  $  *..#\n# $   ####\n#     #\n#######\n", 0, 1},
        {"##########\n#@   #####\n#  $  .*.#\n# $   ####\n#     #\n#######\n", 0, 1},
        // With the far goal filled the middle one is next: a box on the
        // near goal shuts it off, one on the middle goal is packed.
        {"##########\n#@   #####\n#  $  *.*#\n#     ####\n#     #\n#######\n", 1, 1},
        {"##########\n#@   #####\n#  $  .**#\n#     ####\n#     #\n#######\n", 2, 0},
        {"##########\n#@   #####\n#  $  ...#\n#  $  ####\n#$    #\n#######\n", 0, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        Prepared p = prepare(c.text);
        PackingPlan plan = packing_plan(*p.lv);
        ASSERT_EQ(plan.area_order.size(), 1u);
        const std::vector<int>& order = plan.area_order[0];
        ASSERT_EQ(order.size(), 3u);
        EXPECT_EQ(order[0], padded(8, 2));  // the far end first
        EXPECT_EQ(order[2], padded(6, 2));
        PlanAreas areas = plan_areas(*p.lv, plan.area_order, p.playable);
        uint32_t filled[kSide] = {};
        for (int k = 0; k < c.packed; ++k) filled[order[size_t(k)] / kSide] |= 1u << (order[size_t(k)] % kSide);
        EXPECT_EQ(out_of_plan(areas, &c.packed, p.boxes, filled, p.lv->first_row, p.lv->last_row), c.out);
    }
    // The goal is pushed into only from the pocket below the column, but a
    // box that comes down the column shuts the worker out of the pocket:
    // the box above is out of plan, though its pushes alone would get there.
    Prepared p = prepare(
        "########\n"
        "#@     #\n"
        "# $    #\n"
        "## #####\n"
        "#     .#\n"
        "########\n");
    PackingPlan plan = packing_plan(*p.lv);
    PlanAreas areas = plan_areas(*p.lv, plan.area_order, p.playable);
    std::vector<int> none(plan.area_order.size(), 0);
    uint32_t filled[kSide] = {};
    EXPECT_EQ(out_of_plan(areas, none.data(), p.boxes, filled, p.lv->first_row, p.lv->last_row), 1);
}

TEST(FeatureExplorer, CountsTheFloorAMoveOpensToTheWorker) {
    struct Case {
        const char* text;
        int to_x, to_y;  // where the level's one box is taken, pushed from the side it faces the worker
        int opened;
    };
    const char* doorway =
        "########\n"
        "#@ #  .#\n"
        "#  $   #\n"
        "#  #   #\n"
        "########\n";
    const Case cases[] = {
        // A step out of the doorway, the box still shuts it; two steps,
        // and the room behind it is open, but the box's own cell.
        {doorway, 4, 2, 0},
        {doorway, 5, 2, 8},
        // Along a corridor: only the cell the box left, which is no news.
        {"#######\n#@ $ .#\n#######\n", 4, 1, 0},
        // Into the doorway: floor is shut off, none opened.
        {"########\n#. #   #\n#   $@ #\n#  #   #\n########\n", 3, 2, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        Prepared p = prepare(c.text);
        Scratch s;
        s.lv = p.lv.get();
        const uint16_t from = p.lv->start_boxes[0];
        s.place_boxes(&from, 1);
        s.flood(*p.lv, p.lv->start_worker);
        uint32_t before[kSide];
        std::copy(s.reach_rows, s.reach_rows + kSide, before);
        // The worker ends behind the box, on the side of its last push.
        const int to = padded(c.to_x, c.to_y);
        const int step = (to - from) % kSide == 0 ? ((to > from) ? kSide : -kSide) : (to > from ? 1 : -1);
        const uint16_t moved = uint16_t(to);
        s.place_boxes(&moved, 1);
        s.flood(*p.lv, to - step);
        EXPECT_EQ(opened_floor(*p.lv, before, s.reach_rows, from), c.opened);
    }
}

TEST(FeatureHotspots, CountsTheBoxesABoxKeepsFromEveryGoal) {
    struct Case {
        const char* text;
        int disturbed[2];  // by each box of the level, in cell order
    };
    const Case cases[] = {
        // In a corridor the box nearer the goals keeps the other from both.
        {"########\n#@$ $..#\n########\n", {0, 1}},
        // In a room the other box goes round it.
        {"#########\n#@    ..#\n# $ $   #\n#       #\n#########\n", {0, 0}},
        // A box on a goal is kept from nothing.
        {"########\n#@* $ .#\n########\n", {0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        Prepared p = prepare(c.text);
        Hotspots hot;
        hot.build(*p.lv, p.playable);
        const std::vector<uint16_t>& boxes = p.lv->start_boxes;
        ASSERT_EQ(boxes.size(), 2u);
        for (int i = 0; i < 2; ++i) EXPECT_EQ(hot.disturbed(*p.lv, boxes.data(), 2, i, boxes[size_t(i)]), c.disturbed[i]) << i;
    }
}

}  // namespace
