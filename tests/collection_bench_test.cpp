// The collection benchmark's check of its answers against the solutions a
// collection ships: the benchmark as a subprocess on a collection of our own
// (tests/fixtures/bench), and the judgement of an answer against a solution.

#include <gtest/gtest.h>
#include <unistd.h>

#include <sstream>
#include <string>
#include <vector>

#include "published_solutions.h"
#include "support/subprocess.h"

namespace {

const std::string kBench = KISTRON_BUILD_DIR "/collection_bench";
const std::string kFixtures = KISTRON_TEST_DIR "/fixtures/bench/";

CapturedRun bench(const std::vector<std::string>& args) {
    SpawnOptions options;
    options.args = {kBench, "--seconds", "5", "--jobs", "2"};
    options.args.insert(options.args.end(), args.begin(), args.end());
    return run_captured(options, 120000);
}

// The line of `text` that holds `part`, or "".
std::string line_with(const std::string& text, const std::string& part) {
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        if (line.find(part) != std::string::npos) return line;
    return "";
}

// Each level's solution, from the collection (packed) or the file beside it
// (titled blocks with a note line), is replayed and its verdict shown on the
// level's line; one that does not solve its level is named as such, and the
// sum counts them against the answers.
TEST(CollectionBench, ReplaysTheCollectionsOwnSolutionsAgainstItsAnswers) {
    if (access(kBench.c_str(), X_OK) != 0) GTEST_SKIP() << "built without the benchmarks";
    CapturedRun r = bench({"--solutions", kFixtures + "published.sln", kFixtures + "published.sok"});
    ASSERT_EQ(r.code, 0) << r.err << r.out;
    struct Line {
        const char* level;
        const char* answer;
        const char* note;
    } lines[] = {
        {"Packed inside", "solved", "[its solution replays, 3 pushes]"},
        {"Beside", "solved", "[its solution replays, 2 pushes]"},
        {"Wrong way", "solved", "[its solution does not replay: the solution ends before every box"},
        {"Cornered", "unsolvable", "[its solution does not replay: the solution's move 2 ('R') is"},
    };
    for (const Line& l : lines) {
        std::string line = line_with(r.out, l.level);
        EXPECT_NE(line.find(l.answer), std::string::npos) << line;
        EXPECT_NE(line.find(l.note), std::string::npos) << line;
    }
    EXPECT_NE(r.out.find("published.sok: 4 published solutions, 2 replay, 2 do not; 0 called "
                         "unsolvable that have a solution"),
              std::string::npos)
        << r.out;

    // Without the file beside it only the collection's own two are checked.
    r = bench({kFixtures + "published.sok"});
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(line_with(r.out, "Beside").find("[its solution"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find(": 2 published solutions, 1 replay, 1 do not"), std::string::npos) << r.out;
}

// A board the solver does not take is counted as invalid, apart from the
// searches that failed.
TEST(CollectionBench, CountsABoardItDoesNotTakeAsInvalidNotFailed) {
    if (access(kBench.c_str(), X_OK) != 0) GTEST_SKIP() << "built without the benchmarks";
    CapturedRun r = bench({kFixtures + "invalid.sok"});
    ASSERT_EQ(r.code, 0) << r.err << r.out;
    EXPECT_NE(line_with(r.out, "Two boxes, one goal").find("invalid"), std::string::npos) << r.out;
    std::string sum = line_with(r.out, "invalid.sok: 2 levels");
    EXPECT_NE(sum.find("1 solved"), std::string::npos) << r.out;
    EXPECT_NE(sum.find(", 1 invalid;"), std::string::npos) << sum;
    EXPECT_EQ(sum.find("failed"), std::string::npos) << sum;
}

TEST(CollectionBench, SolutionsThatCannotBeReadOrBelongToNoOneFile) {
    if (access(kBench.c_str(), X_OK) != 0) GTEST_SKIP() << "built without the benchmarks";
    CapturedRun r = bench({"--solutions", "/nonexistent/x.sln", kFixtures + "published.sok"});
    EXPECT_EQ(r.code, 2);
    EXPECT_NE(r.err.find("/nonexistent/x.sln: No such file or directory"), std::string::npos)
        << r.err;
    r = bench({"--solutions", kFixtures + "published.sln", kFixtures + "published.sok",
               kFixtures + "published.sok"});
    EXPECT_EQ(r.code, 64);
    EXPECT_NE(r.err.find("--solutions belongs to one collection FILE"), std::string::npos) << r.err;
}

// A level called unsolvable whose solution replays is the false answer the
// check is for; any other answer beside a solution is none.
TEST(CollectionBench, OnlyAnUnsolvableWithAReplayingSolutionIsFalse) {
    Published replays{"", true, true, 7, ""};
    Published broken{"", true, false, 0, "the solution is empty"};
    Published none;
    struct Case {
        const Published& p;
        const char* status;
        bool is_false;
        const char* note;
    } cases[] = {
        {replays, "unsolvable", true, "[FALSE \"unsolvable\": its solution replays, 7 pushes]"},
        {replays, "solved", false, "[its solution replays, 7 pushes]"},
        {replays, "unknown", false, "[its solution replays, 7 pushes]"},
        {broken, "unsolvable", false, "[its solution does not replay: the solution is empty]"},
        {none, "unsolvable", false, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.status) + " " + c.note);
        EXPECT_EQ(false_unsolvable(c.p, c.status), c.is_false);
        EXPECT_EQ(published_note(c.p, c.status), c.note);
    }
}

// A solution goes to the level its number names only when the board there
// is the level's own, so a reader counting boards differently never pins
// one level's solution on another.
TEST(CollectionBench, ASolutionIsTakenOnlyForTheBoardItWasWrittenFor) {
    std::string text = "; A\n#####\n#@$.#\n#####\nSolution: R\n\n; B\n######\n#@$ .#\n######\nSolution: 2R\n";
    std::vector<NumberedRows> levels = {
        {1, {"#####", "#@$.#", "#####"}},
        {2, {"#####", "#@$.#", "#####"}},      // not the board the file has there
        {3, {"######", "#@$ .#", "######"}},  // no level 3 in the file
    };
    std::vector<Published> got;
    ASSERT_EQ(check_published(text, "", levels, got), "");
    ASSERT_EQ(got.size(), 3u);
    EXPECT_TRUE(got[0].given && got[0].replays);
    EXPECT_EQ(got[0].pushes, 1);
    EXPECT_EQ(got[0].title, "A");
    EXPECT_FALSE(got[1].given);
    EXPECT_EQ(got[1].title, "");
    EXPECT_FALSE(got[2].given);
}

}  // namespace
