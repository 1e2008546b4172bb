#include "solver/solver.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <filesystem>
#include <memory>
#include <random>
#include <algorithm>
#include <atomic>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

#include "solver/corral_proof.h"
#include "solver/deadlock_table.h"
#include "solver/deadlocks.h"
#include "solver/feature_search.h"
#include "solver/matching.h"
#include "solver/packing_order.h"
#include "puzzle/board.h"
#include "puzzle/level.h"
#include "puzzle/rules.h"
#include "solver/scratch.h"
#include "solver/search_level.h"

namespace {

// Loads `text` through the game's own loader, from a private directory.
Board board_of(const std::string& text) {
    char dir[] = "/tmp/kistron-solver-XXXXXX";
    if (!mkdtemp(dir)) std::abort();
    std::filesystem::path root(dir);
    std::filesystem::create_directory(root / "screens");
    FILE* f = std::fopen((root / "screens" / "screen.1").c_str(), "wb");
    std::fwrite(text.data(), 1, text.size(), f);
    std::fclose(f);
    auto here = std::filesystem::current_path();
    std::filesystem::current_path(root);
    Board board;
    int16_t loaded = load_level(1, board);
    std::filesystem::current_path(here);
    std::filesystem::remove_all(root);
    if (!loaded) std::abort();
    return board;
}

// The fewest pushes by brute force over whole boards through apply_move:
// steps cost nothing, pushes one. -1 when no push sequence solves it.
int fewest_pushes(const Board& start) {
    auto key = [](const Board& b) {
        return std::string(reinterpret_cast<const char*>(b.play), kBoardCells);
    };
    std::unordered_map<std::string, int> cost{{key(start), 0}};
    std::deque<Board> queue{start};
    while (!queue.empty()) {
        Board b = queue.front();
        queue.pop_front();
        int c = cost[key(b)];
        for (int16_t d = kUp; d <= kRight; ++d) {
            Board next = b;
            MoveOutcome out = apply_move(next, d);
            if (out.result == kBlocked) continue;
            if (out.result == kSolved) return c + 1;
            next.worker_x = out.to_x;
            next.worker_y = out.to_y;
            int nc = c + (out.pushed ? 1 : 0);
            auto [it, fresh] = cost.emplace(key(next), nc);
            if (!fresh && it->second <= nc) continue;
            it->second = nc;
            if (out.pushed) {
                queue.push_back(next);
            } else {
                queue.push_front(next);
            }
        }
    }
    return -1;
}

// Small levels where a careless pruning or bound would show: boxes that must
// leave a goal, a push into a freeze that looks useful, corners, a box that
// has to go round the worker's side.
const char* const kLevels[] = {
    "#####\n#@$.#\n#####\n",
    "######\n#    #\n# $$ #\n# ..@#\n######\n",
    "#######\n#.   .#\n# $$  #\n#  @  #\n#######\n",
    "  ####\n###  #\n#. $ #\n# *@##\n#  ##\n####\n",
    "#######\n#  .  #\n# #$# #\n#  @  #\n#######\n",
    "######\n#.$  #\n#  $ #\n# .@ #\n######\n",
    "#####\n#$ .#\n# @ #\n#####\n",
    "######\n#    #\n# $$ #\n#.  .#\n#  @ #\n######\n",
    "#######\n#.    #\n##$## #\n#  @  #\n#######\n",
    "########\n#   .. #\n# $$   #\n##  #@ #\n #    ##\n ######\n",
    // Doorways and a ring, where a push cuts the worker's side in two,
    // joins it with a room behind the box, or leaves it whole because the
    // way round stays open; in the ring the worker shuts himself out;
    // in the last the first push lets him out of his pocket.
    "########\n#   #  #\n# $   .#\n#   #  #\n#@  ####\n#####\n",
    "#######\n#@ #  #\n#  $ .#\n#  #  #\n#######\n",
    "#######\n#. $  #\n# ### #\n#  $@.#\n#######\n",
    "########\n#  #   #\n# $  . #\n#. #@$ #\n#  #   #\n########\n",
    "########\n#. #   #\n#  $ $ #\n#  #@ .#\n########\n",
    "#######\n#.    #\n## $ ##\n###@###\n#######\n",
    // A room of goals behind one cell: the boxes must fill it far end first.
    "#########\n#...    #\n####  $ #\n   #$ $ #\n   #  @ #\n   ######\n",
    // The same behind a door two cells wide.
    "##########\n#..  $   #\n#..  $ $ #\n####  $  #\n   #  @  #\n   #######\n",
    // The worker starts on a goal that a box must take.
    "#######\n#+ $ .#\n# $   #\n#     #\n#######\n",
    // Solved, the box splits the floor in three: the last push comes from
    // the left, not from the pocket above the goal, which a search
    // backwards must start from too.
    "#######\n### ###\n#@$.  #\n#######\n",
    // Goals packed in a narrow bay, boxes in the open: pulling out of the
    // bay is one way only, pushing in must keep to one order.
    "########\n#...   #\n### $  #\n  # $$@#\n  #    #\n  ######\n",
    // Two goals in a gap of a wall, a goal area that boxes enter from
    // either side: no door of its own, so the greedy stage's macro takes
    // a box in by its entrances.
    "#########\n#       #\n#  $#   #\n#   ..$ #\n#  @#   #\n#########\n",
    // A column of goals open above and below, a pocket below it that a
    // passage from above leads into: the packing plan takes the goal by
    // the pocket first, while the worker can still get behind a box there.
    "#########\n#  @    #\n# $ $ $ #\n### ##.##\n### ##.##\n### ##.##\n##     ##\n##     ##\n#########\n",
};

TEST(Solver, FindsTheFewestPushesOrProvesThereAreNone) {
    for (const char* text : kLevels) {
        SCOPED_TRACE(text);
        Board start = board_of(text);
        int expected = fewest_pushes(start);
        SolveResult r = solve_board(start);
        if (expected < 0) {
            EXPECT_EQ(r.status, SolveStatus::unsolvable);
            continue;
        }
        ASSERT_EQ(r.status, SolveStatus::solved) << r.note;
        EXPECT_EQ(r.pushes, expected);
        EXPECT_TRUE(replay_solves(start, r.lurd)) << r.lurd;
    }
}

// The plans of the search for any solution under test: the default one and
// each stage that must answer alone.
const char* const kPlans[] = {"",       "backward", "bidirectional", "feature", "greedy",
                              "feature:0.5,backward", "backward-3-shuffled",
                              "bidirectional-shuffled", "feature-shuffled", "feature-bound",
                              "feature-eager", "feature-plain", "feature-no-rooms", "feature-explorer",
                              "feature-bound-explorer", "feature-hotspots",
                              "backward-8/feature-shuffled"};

// find_solution with the stages of `plan` ("" the default plan).
SolveResult find_solution_by(const char* plan, const Board& start, const SolveLimits& limits = {}) {
    setenv("KISTRON_SOLVER_STAGES", plan, 1);
    SolveResult r = find_solution(start, limits);
    unsetenv("KISTRON_SOLVER_STAGES");
    return r;
}

TEST(FindSolution, SolvesWhatCanBeSolvedAndProvesTheRest) {
    for (const char* plan : kPlans) {
      for (const char* text : kLevels) {
        SCOPED_TRACE(std::string(plan) + "\n" + text);
        Board start = board_of(text);
        bool solvable = fewest_pushes(start) >= 0;
        SolveResult r = find_solution_by(plan, start);
        if (!solvable) {
            EXPECT_EQ(r.status, SolveStatus::unsolvable);
            continue;
        }
        ASSERT_EQ(r.status, SolveStatus::solved) << r.note;
        EXPECT_TRUE(replay_solves(start, r.lurd)) << r.lurd;
        EXPECT_GT(r.peak_bytes, 0u);
      }
    }
}

// Levels whose boxes all start on their goals: the game counts a level
// solved only by a push, so a box must leave its goal and one come back.
// In the open that takes two pushes; in the corridor the box, once pushed
// off, can never be brought back. Every stage, alone and first in the plan,
// must find the first and prove the second.
TEST(FindSolution, EveryStageAnswersALevelThatStartsSolved) {
    const char* const levels[] = {
        "#######\n#     #\n# @*  #\n#     #\n#######\n",
        "######\n#@ * #\n######\n",
        "########\n#      #\n# *  * #\n#@     #\n########\n",
    };
    const char* const plans[] = {"optimal", "greedy", "backward", "bidirectional", "feature",
                                 "backward,feature", "bidirectional,feature", ""};
    for (const char* text : levels) {
        Board start = board_of(text);
        int expected = fewest_pushes(start);
        for (const char* plan : plans) {
            SCOPED_TRACE(std::string(plan) + "\n" + text);
            SolveResult r = find_solution_by(plan, start);
            if (expected < 0) {
                EXPECT_EQ(r.status, SolveStatus::unsolvable);
                continue;
            }
            ASSERT_EQ(r.status, SolveStatus::solved) << r.note;
            EXPECT_TRUE(replay_solves(start, r.lurd)) << r.lurd;
        }
        SolveResult best = solve_board(start);
        ASSERT_EQ(best.status, expected < 0 ? SolveStatus::unsolvable : SolveStatus::solved);
        if (expected >= 0) {
            EXPECT_EQ(best.pushes, expected);
        }
    }
}

// Two boxes frozen against the top wall off their goals, which only shows
// once every state of the other three has been searched.
const char kFrozenPair[] =
    "##########\n"
    "# . $$ . #\n"
    "#        #\n"
    "#  $  $  #\n"
    "#      . #\n"
    "#   $    #\n"
    "#  . .  @#\n"
    "##########\n";

// A room of side x side cells in a ring of wall: fewer than `walls` walls,
// `boxes` and up to `spread` - 1 more boxes, as many goals and the worker,
// each on a cell of its own, but the first `on_goals` boxes on goals.
std::string random_room(std::mt19937& random, int side, int walls, int boxes, int spread,
                        int on_goals = 0) {
    std::vector<std::string> rows(side + 2, std::string(side + 2, '#'));
    std::vector<std::pair<int, int>> cells;
    for (int y = 1; y <= side; ++y) {
        for (int x = 1; x <= side; ++x) {
            rows[y][x] = ' ';
            cells.emplace_back(x, y);
        }
    }
    std::shuffle(cells.begin(), cells.end(), random);
    int n_walls = int(random() % unsigned(walls)), n_boxes = boxes + int(random() % unsigned(spread));
    int k = 0;
    int n_on = std::min(on_goals, n_boxes);
    for (int i = 0; i < n_walls; ++i, ++k) rows[cells[k].second][cells[k].first] = '#';
    for (int i = 0; i < n_on; ++i, ++k) rows[cells[k].second][cells[k].first] = '*';
    for (int i = n_on; i < n_boxes; ++i, ++k) rows[cells[k].second][cells[k].first] = '$';
    for (int i = n_on; i < n_boxes; ++i, ++k) rows[cells[k].second][cells[k].first] = '.';
    rows[cells[k].second][cells[k].first] = '@';
    std::string text;
    for (const auto& r : rows) text += r + "\n";
    return text;
}

// Small random rooms: whatever the solvers prune, they must agree with the
// brute force on whether a level can be solved, and in how few pushes.
// Every fifth room has a box on its goal from the start, every seventh all
// of them (solved only by pushing one off and back).
TEST(Solver, AgreesWithTheBruteForceOnRandomRooms) {
    std::mt19937 random(13);
    int solvable = 0, unsolvable = 0, solved_at_start = 0;
    for (int round = 0; round < 140; ++round) {
        int on_goals = round % 7 == 6 ? 4 : round % 5 == 4 ? 1 : 0;
        std::string text = random_room(random, 5 + round % 2, 6, 2, 2, on_goals);
        SCOPED_TRACE(text);
        Board start = board_of(text);
        int expected = fewest_pushes(start);
        solved_at_start += on_goals == 4 && expected >= 0;
        SolveResult best = solve_board(start);
        for (const char* plan : kPlans) {
            SCOPED_TRACE(plan);
            SolveResult any = find_solution_by(plan, start);
            if (expected < 0) {
                EXPECT_EQ(any.status, SolveStatus::unsolvable);
            } else {
                ASSERT_EQ(any.status, SolveStatus::solved) << any.note;
                EXPECT_TRUE(replay_solves(start, any.lurd));
            }
        }
        if (expected < 0) {
            ++unsolvable;
            EXPECT_EQ(best.status, SolveStatus::unsolvable);
            continue;
        }
        ++solvable;
        ASSERT_EQ(best.status, SolveStatus::solved);
        EXPECT_EQ(best.pushes, expected);
    }
    // Both kinds must have come up for the comparison to mean anything.
    EXPECT_GT(solvable, 15);
    EXPECT_GT(unsolvable, 15);
    EXPECT_GT(solved_at_start, 3);
}

// The stages at once: each one's figures come back, the first answer is
// the answer, and a search told to stop ends with unknown, never with a
// verdict it has not earned: here every stage would prove the level
// unsolvable if it were let run.
TEST(FindSolution, StagesAtOnceAnswerFirstAndStopWhenTold) {
    Board solvable = board_of(kLevels[9]);
    SolveResult r = find_solution_by("", solvable);
    ASSERT_EQ(r.status, SolveStatus::solved) << r.note;
    std::vector<std::string> names;
    bool answered = false;
    for (const SolveResult::Stage& st : r.stages) {
        names.push_back(st.name);
        answered = answered || st.status == SolveStatus::solved;
        EXPECT_NE(st.status, SolveStatus::unsolvable) << st.name;
    }
    // The first four always, more on a machine with the cores for them.
    ASSERT_GE(names.size(), 4u);
    EXPECT_EQ(std::vector<std::string>(names.begin(), names.begin() + 4),
              (std::vector<std::string>{"feature", "backward", "greedy", "bidirectional"}));
    EXPECT_LE(names.size(), std::max<size_t>(4, std::thread::hardware_concurrency()));
    EXPECT_TRUE(answered);

    r = find_solution_by("backward+feature:0.5,greedy", solvable);
    ASSERT_EQ(r.status, SolveStatus::solved) << r.note;
    ASSERT_GE(r.stages.size(), 2u);
    EXPECT_EQ(r.stages[0].name, "backward");
    EXPECT_EQ(r.stages[1].name, "feature");

    Board lost = board_of(kFrozenPair);
    std::atomic<bool> stop{true};
    SolveLimits told;
    told.stop = &stop;
    for (const char* plan : {"", "optimal", "greedy", "backward", "bidirectional", "feature",
                             "feature+backward"}) {
        SCOPED_TRACE(plan);
        ASSERT_EQ(find_solution_by(plan, lost).status, SolveStatus::unsolvable);
        EXPECT_EQ(find_solution_by(plan, lost, told).status, SolveStatus::unknown);
    }
}

TEST(FindSolution, TheMemoryBoundEndsInUnknown) {
    // Half the memory it takes (a quarter for the searches forwards, whose
    // peak is mostly learned deadlocks that stop growing at the bound): the
    // search must stop there.
    Board start = board_of(kFrozenPair);
    auto optimal = [](const char*, const Board& b, const SolveLimits& l) { return solve_board(b, l); };
    auto any = [](const char* plan, const Board& b, const SolveLimits& l) {
        return find_solution_by(plan, b, l);
    };
    struct Case {
        const char* plan;
        SolveResult (*solve)(const char*, const Board&, const SolveLimits&);
        size_t share = 2;
    } cases[] = {{"", optimal, 4}, {"greedy", any, 4}, {"backward", any}, {"bidirectional", any},
                 {"feature", any, 4}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.plan);
        SolveResult free = c.solve(c.plan, start, {});
        ASSERT_EQ(free.status, SolveStatus::unsolvable);
        SolveLimits limits;
        limits.max_bytes = free.peak_bytes / c.share;
        SolveResult r = c.solve(c.plan, start, limits);
        EXPECT_EQ(r.status, SolveStatus::unknown);
        EXPECT_NE(r.note.find("memory"), std::string::npos) << r.note;
        EXPECT_LE(r.peak_bytes, limits.max_bytes);
    }
    // The stages at once share the bound: under a quarter of what the most
    // frugal of them takes alone, none of them gets to the end.
    size_t frugal = SIZE_MAX;
    for (const char* plan : {"feature", "backward", "greedy", "bidirectional"})
        frugal = std::min(frugal, find_solution_by(plan, start).peak_bytes);
    SolveLimits limits;
    limits.max_bytes = frugal / 4;
    SolveResult r = find_solution_by("", start, limits);
    EXPECT_EQ(r.status, SolveStatus::unknown);
    EXPECT_NE(r.note.find("memory"), std::string::npos) << r.note;
    EXPECT_LE(r.peak_bytes, limits.max_bytes);
    // Beside the others, the search from both ends and the greedy search
    // keep to a quarter of the bound, here less than the former needs.
    limits.max_bytes = find_solution_by("bidirectional", start).peak_bytes;
    r = find_solution_by("", start, limits);
    EXPECT_LE(r.peak_bytes, limits.max_bytes);
    for (const SolveResult::Stage& st : r.stages) {
        if (st.name == "bidirectional" || st.name == "greedy") {
            EXPECT_LE(st.peak_bytes, limits.max_bytes / 4) << st.name;
        }
    }
}

// Nine boxes for a block of nine goals in the open: the middle goal must
// be filled first, or the boxes around it fence it in.
const char kGoalBlock[] =
    "###########\n"
    "#@        #\n"
    "# $ $ $ $ #\n"
    "#   ...   #\n"
    "# $ ... $ #\n"
    "#   ...   #\n"
    "# $ $ $   #\n"
    "#         #\n"
    "###########\n";

TEST(FeatureSearch, FillsABlockOfGoalsFromTheInside) {
    Board start = board_of(kGoalBlock);
    auto lv = std::make_unique<solver_detail::SearchLevel>();
    ASSERT_EQ(solver_detail::read_level(start, *lv), "");
    std::vector<int> order = solver_detail::packing_order(*lv);
    ASSERT_EQ(order.size(), 9u);
    EXPECT_EQ(order.front(), solver_detail::padded(5, 4));
    SolveLimits limits;
    limits.max_nodes = 2000;
    SolveResult r = find_solution_by("feature", start, limits);
    ASSERT_EQ(r.status, SolveStatus::solved) << r.note;
    EXPECT_TRUE(replay_solves(start, r.lurd));
}

TEST(FeatureSearch, CountsThePiecesTheBoxesCutTheFloorInto) {
    struct Case {
        const char* text;
        int regions, packed;
    };
    const Case cases[] = {
        {"#######\n#@ $ .#\n#######\n", 2, 0},
        {"#######\n#@  $.#\n#######\n", 2, 0},
        {"#######\n#@   *#\n#######\n", 1, 1},
        {"#######\n#@ $ .#\n#     #\n#######\n", 1, 0},
        // Floor outside the walls is no piece of the level.
        {"   #######\n   #@ $ .#\n   #######\n", 2, 0},
        // The cell between the two boxes is a piece of its own.
        {"#######\n#. $  #\n### ###\n#@ $ .#\n#######\n", 5, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        Board start = board_of(c.text);
        auto lv = std::make_unique<solver_detail::SearchLevel>();
        ASSERT_EQ(solver_detail::read_level(start, *lv), "");
        uint32_t rows[solver_detail::kSide], box_rows[solver_detail::kSide] = {};
        solver_detail::playable_rows(*lv, rows);
        for (int b : lv->start_boxes) box_rows[b / solver_detail::kSide] |= 1u << (b % solver_detail::kSide);
        EXPECT_EQ(solver_detail::count_regions(*lv, rows, box_rows), c.regions);
        // The same told with the worker's region already flooded.
        solver_detail::Scratch worker;
        worker.lv = lv.get();
        worker.place_boxes(lv->start_boxes.data(), int(lv->start_boxes.size()));
        worker.flood(*lv, lv->start_worker);
        EXPECT_EQ(solver_detail::count_regions(*lv, rows, box_rows, worker.reach_rows), c.regions);
        auto has_box = [&](int cell) {
            return std::find(lv->start_boxes.begin(), lv->start_boxes.end(), cell) != lv->start_boxes.end();
        };
        EXPECT_EQ(solver_detail::packed(solver_detail::packing_order(*lv), has_box), c.packed);
    }
}

TEST(BoardFromRows, ReadsTheCollectionCellsAsTheLoaderDoes) {
    // "-" and "_" are floor in collections; the game's files use spaces.
    std::vector<std::string> rows = {"--####", "###._#", "#+ *_#", "# $$ #", "#    #", "######"};
    Board from_rows;
    read_level_rows(rows, from_rows);
    Board loaded = board_of("  ####\n###. #\n#+ * #\n# $$ #\n#    #\n######\n");
    EXPECT_EQ(std::memcmp(from_rows.play, loaded.play, kBoardCells), 0);
    EXPECT_EQ(std::memcmp(from_rows.floor, loaded.floor, kBoardCells), 0);
    EXPECT_EQ(from_rows.worker_x, 1);
    EXPECT_EQ(from_rows.worker_y, 2);
    EXPECT_EQ(find_solution(from_rows).status, SolveStatus::solved);
}

TEST(Solver, GivesUpWithUnknownAtTheNodeCap) {
    Board start = board_of(kLevels[9]);
    SolveLimits limits;
    limits.max_nodes = 2;
    SolveResult r = solve_board(start, limits);
    EXPECT_EQ(r.status, SolveStatus::unknown);
    EXPECT_TRUE(r.lurd.empty());
}

TEST(Solver, RefusesBoardsItCannotTake) {
    const char* const bad[] = {
        "#####\n#@$$.#\n#####\n",  // more boxes than goals
        "#####\n# $.#\n#####\n",   // no worker
        "#####\n#@ .#\n#####\n",   // no boxes
        "#####\n#@$.@#\n#####\n",  // two workers
    };
    for (const char* text : bad) {
        SCOPED_TRACE(text);
        SolveResult r = solve_board(board_of(text));
        EXPECT_EQ(r.status, SolveStatus::invalid);
        EXPECT_FALSE(r.note.empty());
    }
}

TEST(Replay, AcceptsOnlyASolutionThatEndsWithTheSolvingPush) {
    Board start = board_of("#######\n#@$ . #\n#     #\n#######\n");
    struct Case {
        const char* lurd;
        bool solves;
    } cases[] = {
        {"RR", true},   {"R", false},     // not solved yet
        {"RRl", false},                   // a step after the solving push
        {"Rr", false},                    // a push written as a step
        {"rR", false},  {"dRuR", false},  // a step written as a push
        {"RX", false},  {"", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(replay_solves(start, c.lurd), c.solves) << c.lurd;
    }
    SolveResult r = solve_board(start);
    ASSERT_EQ(r.status, SolveStatus::solved);
    EXPECT_EQ(r.lurd, "RR");
}

TEST(Replay, FiguresCountPushesMovesAndBoxChanges) {
    Board start = board_of("#######\n#.$@$.#\n#     #\n#######\n");
    SolveResult r = solve_board(start);
    ASSERT_EQ(r.status, SolveStatus::solved);
    SolutionFigures f = solution_figures(start, r.lurd);
    EXPECT_EQ(f.pushes, 2);
    EXPECT_EQ(f.moves, 3);  // one push, a step back, the other push
    EXPECT_EQ(f.box_changes, 1);
    EXPECT_EQ(r.moves, 3);
}

}  // namespace

namespace deadlock_checks {

using namespace solver_detail;

// The level of `start` as the searches see it.
std::unique_ptr<SearchLevel> level_of(const Board& start) {
    auto lv = std::make_unique<SearchLevel>();
    if (!read_level(start, *lv).empty()) std::abort();
    find_push_distances(*lv);
    return lv;
}

// `start` with its boxes and worker replaced by these.
Board board_with(const Board& start, const std::vector<uint16_t>& boxes, int worker) {
    Board b = start;
    for (int i = 0; i < kBoardCells; ++i) {
        if (b.play[i] == kBox || b.play[i] == kWorker) b.play[i] = b.floor[i];
    }
    auto at = [](int c) { return cell_index(c % kSide - 1, c / kSide - 1); };
    for (uint16_t c : boxes) b.play[at(c)] = kBox;
    b.play[at(worker)] = kWorker;
    b.worker_x = int16_t(worker % kSide - 1);
    b.worker_y = int16_t(worker / kSide - 1);
    return b;
}

// The cells the worker reaches among `boxes`.
std::vector<bool> reach(const SearchLevel& lv, const std::vector<uint16_t>& boxes, int worker) {
    std::vector<bool> box(kCells), seen(kCells);
    for (uint16_t c : boxes) box[c] = true;
    std::vector<int> queue{worker};
    seen[worker] = true;
    for (size_t head = 0; head < queue.size(); ++head) {
        for (int d : kOffset) {
            int n = queue[head] + d;
            if (lv.wall[n] || box[n] || seen[n]) continue;
            seen[n] = true;
            queue.push_back(n);
        }
    }
    return seen;
}

// The pushes the worker can make from `worker` onto no wall, box or dead
// square: each as the box's index in `boxes` and the direction.
std::vector<std::pair<size_t, int>> live_pushes(const SearchLevel& lv,
                                                const std::vector<uint16_t>& boxes, int worker) {
    std::vector<bool> here = reach(lv, boxes, worker);
    std::vector<std::pair<size_t, int>> pushes;
    for (size_t i = 0; i < boxes.size(); ++i) {
        for (int d = 0; d < 4; ++d) {
            int to = boxes[i] + kOffset[d];
            bool blocked = lv.wall[to] || lv.dead[to] || std::count(boxes.begin(), boxes.end(), to) > 0;
            if (!blocked && here[boxes[i] - kOffset[d]]) pushes.emplace_back(i, d);
        }
    }
    return pushes;
}

}  // namespace deadlock_checks

// Random pushes through small rooms, one table per room so that what it
// learns early judges the later states: every state it calls dead must be
// one the brute force cannot solve.
TEST(DeadlockTable, CallsDeadOnlyWhatTheBruteForceCannotSolve) {
    using namespace deadlock_checks;
    std::mt19937 random(29);
    int dead = 0, alive = 0;
    for (int round = 0; round < 60; ++round) {
        std::string text = random_room(random, 6, 7, 3, 1);
        SCOPED_TRACE(text);
        Board start = board_of(text);
        auto lv = level_of(start);
        DeadlockTable table(*lv);
        std::vector<uint16_t> state = lv->start_boxes;
        int worker = lv->start_worker, checked = 0;
        for (int step = 0; step < 60 && checked < 3; ++step) {
            std::vector<std::pair<size_t, int>> pushes = live_pushes(*lv, state, worker);
            if (pushes.empty()) {
                state = lv->start_boxes;
                worker = lv->start_worker;
                continue;
            }
            auto [i, d] = pushes[random() % pushes.size()];
            worker = state[i];
            state[i] = uint16_t(state[i] + kOffset[d]);
            if (!table.dead(state.data(), int(state.size()), state[i], worker)) {
                ++alive;
                continue;
            }
            ++dead;
            ++checked;
            EXPECT_EQ(fewest_pushes(board_with(start, state, worker)), -1);
            state = lv->start_boxes;
            worker = lv->start_worker;
        }
    }
    // Both verdicts must have come up for the check to mean anything.
    EXPECT_GT(dead, 20);
    EXPECT_GT(alive, 20);
}

// Positions lost through boxes that block each other where neither the
// freeze check nor the matching sees it, whichever box was pushed last. The doorway pair is lost with the worker on its left only:
// from the right the worker can draw the boxes apart.
TEST(DeadlockTable, FindsWhatTheFreezeCheckMisses) {
    using namespace deadlock_checks;
    struct Case {
        const char* text;
        bool lost;
    };
    const Case cases[] = {
        // Two boxes shut the one cell the worker must push from.
        {"#######\n#     #\n#     #\n#  @$##\n#..$ ##\n#######\n", true},
        // A box alone in a corridor, the worker on the side that only
        // pushes it away from the goal.
        {"#######\n#. @$ #\n#######\n", true},
        // A pair in a doorway, the worker on the side that cannot part it.
        {"########\n#@ #.  #\n#  #   #\n#. $$  #\n#  #   #\n#  #   #\n########\n", true},
        {"########\n#  #. @#\n#  #   #\n#. $$  #\n#  #   #\n#  #   #\n########\n", false},
    };
    // One table for all of them, as they are the same boxes in the last two:
    // what it learns with the worker on one side must not judge the other.
    std::unique_ptr<SearchLevel> first;
    std::unique_ptr<DeadlockTable> table;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        Board start = board_of(c.text);
        EXPECT_EQ(fewest_pushes(start) < 0, c.lost);
        auto lv = level_of(start);
        std::vector<uint16_t> boxes = lv->start_boxes;
        Scratch scratch;
        scratch.lv = lv.get();
        scratch.place_boxes(boxes.data(), int(boxes.size()));
        Matching m;
        m.load(*lv, boxes.data(), int(boxes.size()));
        m.solve();
        EXPECT_LT(m.total(), kInf);
        for (uint16_t b : boxes) EXPECT_FALSE(deadlocked(*lv, scratch, b));
        int worker = lv->start_worker;
        if (!table || !std::equal(lv->wall, lv->wall + kCells, first->wall)) {
            first = std::move(lv);
            table = std::make_unique<DeadlockTable>(*first);
        }
        // Judged after each box as the one pushed last; once a lost one
        // has been searched, the pattern it left judges it again.
        for (uint16_t b : boxes) {
            uint64_t by_pattern = table->stats().by_pattern;
            EXPECT_EQ(table->dead(boxes.data(), int(boxes.size()), b, worker), c.lost);
            if (c.lost && boxes.size() > 1 && b != boxes[0]) {
                EXPECT_EQ(table->stats().by_pattern, by_pattern + 1);
            }
        }
    }
}

// Two tables sharing an exchange, as the stages that run at once do: what
// one learns the other judges by pattern, without a sub-search of its own.
TEST(DeadlockTable, TablesOfStagesAtOnceTradeWhatTheyLearn) {
    using namespace deadlock_checks;
    Board start = board_of("#######\n#     #\n#     #\n#  @$##\n#..$ ##\n#######\n");
    auto lv = level_of(start);
    std::vector<uint16_t> boxes = lv->start_boxes;
    int worker = lv->start_worker;
    PatternExchange exchange;
    DeadlockTable one(*lv), other(*lv);
    one.share_with(&exchange);
    other.share_with(&exchange);
    ASSERT_TRUE(one.dead(boxes.data(), int(boxes.size()), boxes[0], worker));
    EXPECT_EQ(one.patterns(), 1u);
    EXPECT_EQ(exchange.count(), 1u);
    // The other takes the exchange's patterns every 256 lookups.
    for (int k = 0; k < 255; ++k) other.dead(boxes.data(), 1, boxes[0], worker);
    uint64_t searched = other.stats().sub_searches;
    EXPECT_TRUE(other.dead(boxes.data(), int(boxes.size()), boxes[1], worker));
    EXPECT_EQ(other.stats().by_pattern, 1u);
    EXPECT_EQ(other.stats().sub_searches, searched);
    EXPECT_EQ(exchange.count(), 1u) << "a pattern taken is not published again";
}

// A tunnel whose ends two boxes shut: each alone could be pushed through and
// out by a worker who walks round to its far side, so neither the boxes
// near the pushed one nor a box alone say it, but together they fence the
// tunnel and can only go in. Searched as a corral, the pair is lost, and
// the pattern it leaves judges the position whichever box was pushed last.
// With two goals inside the same corral can be solved.
TEST(CorralProof, ProvesAFencedCorralLostAndOnlyThat) {
    using namespace deadlock_checks;
    struct Case {
        const char* text;
        bool lost;
    };
    const Case cases[] = {
        {"###########\n#@        #\n#.####### #\n#  $   $  #\n#.####### #\n#         #\n###########\n", true},
        {"###########\n#@        #\n# ####### #\n#  $. .$  #\n# ####### #\n#         #\n###########\n", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        Board start = board_of(c.text);
        EXPECT_EQ(fewest_pushes(start) < 0, c.lost);
        auto lv = level_of(start);
        DeadlockTable table(*lv);
        std::vector<uint16_t> boxes = lv->start_boxes;
        int worker = lv->start_worker;
        EXPECT_EQ(table.dead(boxes.data(), int(boxes.size()), boxes[0], worker), c.lost);
        EXPECT_EQ(table.stats().by_corral, c.lost ? 1u : 0u);
        EXPECT_EQ(table.stats().by_search, 0u);
        EXPECT_EQ(table.stats().corral_searches, 1u);
        EXPECT_EQ(table.patterns(), c.lost ? 1u : 0u);
        EXPECT_EQ(table.dead(boxes.data(), int(boxes.size()), boxes[1], worker), c.lost);
        EXPECT_EQ(table.stats().by_pattern, c.lost ? 1u : 0u);
    }
}

// The box just pushed down onto the bottom right fences a corral of one
// goal, which it can fill at once; the two boxes on the left fence a corral
// of their own, which they can leave alone too. Together they are lost: the
// three boxes searched at once cannot all reach goals.
TEST(CorralProof, SearchesTheCorralsTogetherWhenEachCanBeSolvedAlone) {
    using namespace deadlock_checks;
    Board start = board_of("########\n# $.   #\n# #  . #\n# #  # #\n#$    @#\n#$#  .$#\n#    #.#\n########\n");
    EXPECT_EQ(fewest_pushes(start), -1);
    auto lv = level_of(start);
    DeadlockTable table(*lv);
    CorralProver prover(*lv, table);
    Scratch full;
    full.lv = lv.get();
    full.place_boxes(lv->start_boxes.data(), int(lv->start_boxes.size()));
    EXPECT_TRUE(prover.dead(full, padded(6, 5), lv->start_worker));
    EXPECT_EQ(table.stats().corral_searches, 2u) << "the corral beside the box, then both";
    ASSERT_EQ(table.patterns(), 1u);
}

// Random pushes through small rooms with more boxes, each corral beside the
// pushed box searched on its own (the table's cheaper checks left out):
// every position a corral proof calls lost must be one the brute force
// cannot solve.
TEST(CorralProof, CallsLostOnlyWhatTheBruteForceCannotSolve) {
    using namespace deadlock_checks;
    std::mt19937 random(31);
    int dead = 0, alive = 0;
    for (int round = 0; round < 80; ++round) {
        std::string text = random_room(random, 6, 8, 3, 2);
        SCOPED_TRACE(text);
        Board start = board_of(text);
        auto lv = level_of(start);
        DeadlockTable table(*lv);
        CorralProver prover(*lv, table);
        Scratch full;
        full.lv = lv.get();
        std::vector<uint16_t> state = lv->start_boxes;
        int worker = lv->start_worker, checked = 0;
        for (int step = 0; step < 60 && checked < 2; ++step) {
            std::vector<std::pair<size_t, int>> pushes = live_pushes(*lv, state, worker);
            if (pushes.empty()) break;
            auto [i, d] = pushes[random() % pushes.size()];
            worker = state[i];
            state[i] = uint16_t(state[i] + kOffset[d]);
            full.place_boxes(state.data(), int(state.size()));
            if (!prover.dead(full, state[i], worker)) {
                ++alive;
                continue;
            }
            ++dead;
            ++checked;
            EXPECT_EQ(fewest_pushes(board_with(start, state, worker)), -1);
            state = lv->start_boxes;
            worker = lv->start_worker;
        }
    }
    // Both verdicts must have come up for the check to mean anything.
    EXPECT_GT(dead, 15);
    EXPECT_GT(alive, 100);
}
