// The level importer as a sysop runs it: the built tool as a subprocess on
// small collections of our own (tests/fixtures/import), the level directory
// it leaves, and a game played on what it wrote.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "support/door_session.h"
#include "support/subprocess.h"
#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;

const std::string kImporter = KISTRON_BUILD_DIR "/kistron-import";
const std::string kFixtures = KISTRON_TEST_DIR "/fixtures/import/";

void write_text(const std::string& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
}

std::string read_text(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return "<missing>";
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

CapturedRun import(const std::vector<std::string>& args) {
    SpawnOptions options;
    options.args = {kImporter};
    options.args.insert(options.args.end(), args.begin(), args.end());
    return run_captured(options, 60000);
}

std::vector<std::string> names_in(const std::string& dir) {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

int lines_with(const std::string& text, const std::string& part) {
    int n = 0;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) n += line.find(part) != std::string::npos;
    return n;
}

TEST(Import, TitlesAuthorsCommentsAndSolutionsInsideTheFile) {
    TempDir temp;
    std::string dest = temp.path() + "/levels";
    CapturedRun r = import({kFixtures + "mixed.sok", dest});
    ASSERT_EQ(r.code, 0) << r.err;

    EXPECT_EQ(names_in(dest), (std::vector<std::string>{"credits.txt", "screen.1", "screen.2",
                                                        "screen.3", "solutions.txt"}));
    EXPECT_EQ(read_text(dest + "/screen.1"), "#######\n#@ $ .#\n#######\n");
    // "-" is floor; the outer floor stays as blanks to keep the outline.
    EXPECT_EQ(read_text(dest + "/screen.3"), "  ####\n  #.*#\n###  #\n#@ $ #\n#    #\n######\n");

    // Table: level, source, size, boxes, pushes, proof, title.
    EXPECT_EQ(lines_with(r.out, "    1      1     7x3     1      2  replayed"), 1) << r.out;
    EXPECT_EQ(lines_with(r.out, "    2      2     6x6     2      2  solved"), 1) << r.out;
    EXPECT_EQ(lines_with(r.out, "    3      3     6x6     2      2  replayed         Level Three"),
              1)
        << r.out;

    std::string credits = read_text(dest + "/credits.txt");
    EXPECT_NE(credits.find("the collection \"Practice Yard\" by The KISTRON team"),
              std::string::npos)
        << credits;
    EXPECT_NE(credits.find("    Copyright: free to share with this notice\n"), std::string::npos);
    EXPECT_NE(credits.find("screen.1: \"First Steps\" by Anna Example (level 1 of the collection)\n"
                           "    The first level: push the box\n    to the right.\n"),
              std::string::npos)
        << credits;
    EXPECT_NE(credits.find("screen.2: \"Two Boxes\" by Bert Example"), std::string::npos);
    // A level without an author of its own is credited to the collection's.
    EXPECT_NE(credits.find("screen.3: \"Level Three\" by The KISTRON team"), std::string::npos);

    // The solutions used, the solver's for the level that had none.
    std::string solutions = read_text(dest + "/solutions.txt");
    EXPECT_EQ(solutions.substr(0, 6), "1 rRR\n");
    EXPECT_NE(solutions.find("\n3 drrUU\n"), std::string::npos) << solutions;
    EXPECT_NE(solutions.find("\n2 "), std::string::npos);
}

TEST(Import, TitlesBelowTheBoardsInAFileWithCrLf) {
    TempDir temp;
    std::string dest = temp.path() + "/levels";
    CapturedRun r = import({kFixtures + "trailer.txt", dest});
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(read_text(dest + "/screen.1"), "#####\n#@$.#\n#####\n");
    EXPECT_EQ(lines_with(r.out, "One Push"), 1) << r.out;
    EXPECT_EQ(lines_with(r.out, "Corridor"), 1) << r.out;
    // The worker on a goal is written as the collections write it.
    EXPECT_EQ(read_text(dest + "/screen.3"), "######\n#+ $ #\n#    #\n######\n");
    EXPECT_EQ(lines_with(r.out, "    3      3     6x4     1      2  solved"), 1) << r.out;
    EXPECT_NE(read_text(dest + "/credits.txt")
                  .find("    ; A collection whose titles stand below the boards.\n"),
              std::string::npos);
}

TEST(Import, TitlesAboveTheBoardsWithABlankLineBetween) {
    // Each title stands apart from both boards around it; nothing follows
    // the last board, so the titles belong to the boards below them.
    TempDir temp;
    std::string work = temp.path();
    write_text(work + "/apart.txt",
               "A yard of our own\n\nYard 1\n\n#####\n#@$.#\n#####\n\n"
               "Yard 2\n\n######\n#@$ .#\n######\n");
    CapturedRun r = import({work + "/apart.txt", work + "/levels"});
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(lines_with(r.out, "    1      1     5x3     1      1  solved"), 1) << r.out;
    EXPECT_EQ(lines_with(r.out, "Yard 1"), 1) << r.out;
    EXPECT_EQ(lines_with(r.out, "    2      2     6x3     1      2  solved"), 1) << r.out;
    EXPECT_EQ(lines_with(r.out, "Yard 2"), 1) << r.out;
    std::string credits = read_text(work + "/levels/credits.txt");
    EXPECT_NE(credits.find("screen.1: \"Yard 1\""), std::string::npos) << credits;
    EXPECT_NE(credits.find("screen.2: \"Yard 2\""), std::string::npos) << credits;
    EXPECT_NE(credits.find("A yard of our own"), std::string::npos) << credits;
}

TEST(Import, SolutionsInAFileBesideTheCollection) {
    // beside.sln is found by its name: a title block, a "<number> <LURD>"
    // line and a "Level <n>" block.
    TempDir temp;
    std::string dest = temp.path() + "/levels";
    CapturedRun r = import({kFixtures + "beside.xsb", dest});
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_NE(r.err.find("beside.sln: 3 solutions"), std::string::npos) << r.err;
    EXPECT_EQ(lines_with(r.out, "replayed"), 3) << r.out;
    EXPECT_EQ(read_text(dest + "/solutions.txt"), "1 rRR\n2 RR\n3 R\n");

    // A copy of the collection with solutions, boards in another order, is
    // matched by board; the level it lacks is left to the solver.
    std::string work = temp.path();
    write_text(work + "/copy.sln",
               "Title: Beside 3\n#####\n#@$.#\n#####\nSolution: R\n\n"
               "#######\n#@ $ .#\n#######\nSolution: rRR\n");
    fs::copy_file(kFixtures + "beside.xsb", work + "/beside.xsb");
    r = import({"--solutions", work + "/copy.sln", work + "/beside.xsb", work + "/matched"});
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_NE(r.err.find("copy.sln: 2 solutions"), std::string::npos) << r.err;
    EXPECT_EQ(lines_with(r.out, "replayed"), 2) << r.out;
    EXPECT_EQ(lines_with(r.out, "solved"), 1) << r.out;

    r = import({"--solutions", work + "/none.sln", work + "/beside.xsb", work + "/other"});
    EXPECT_EQ(r.code, 66);
    EXPECT_NE(r.err.find("none.sln: No such file or directory"), std::string::npos) << r.err;
    EXPECT_FALSE(fs::exists(work + "/other"));
}

TEST(Import, SolutionsByNumberForARangeLaterInTheCollection) {
    // The levels before the range are counted, not kept: "2 RR" and
    // "Level 3" still find their levels by their place in the collection.
    TempDir temp;
    std::string dest = temp.path() + "/levels";
    CapturedRun r = import({"--levels", "2-3", kFixtures + "beside.xsb", dest});
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_NE(r.err.find("beside.sln: 2 solutions"), std::string::npos) << r.err;
    EXPECT_EQ(read_text(dest + "/solutions.txt"), "1 RR\n2 R\n");
    EXPECT_NE(read_text(dest + "/credits.txt").find("screen.1: \"Beside 2\""), std::string::npos);
}

TEST(Import, ControlBytesOfTheCollectionNeverReachATerminal) {
    // ESC, BEL, NUL, an OSC title sequence and a C1 control in UTF-8, in the
    // header, a title, an author and a comment: credits.txt, which callers
    // are shown, has "?" for each; the sysop's table and lines "\xNN".
    TempDir temp;
    std::string work = temp.path();
    write_text(work + "/c.sok", std::string("Title: Yard\x1b]0;owned\x07\n"
                                            "Author: Ann\x1b[2J\n"
                                            "Note: bell\x07 and nul ") +
                                    std::string(1, '\0') + "!\n\n"
                                    "#####\n#@$.#\n#####\n"
                                    "Title: Up\x1b[H\xc2\x9b" "31m\n"
                                    "Author: Bob\x07\n"
                                    "Comment: a\tb\x7f\n\n"
                                    "#####\n#@@.#\n#####\n"
                                    "Title: Two\x1b[1A\n");
    CapturedRun r = import({work + "/c.sok", work + "/levels"});
    ASSERT_EQ(r.code, 0) << r.err;
    std::string credits = read_text(work + "/levels/credits.txt");
    EXPECT_NE(credits.find("the collection \"Yard?]0;owned?\" by Ann?[2J."), std::string::npos)
        << credits;
    EXPECT_NE(credits.find("    Note: bell? and nul ?!\n"), std::string::npos) << credits;
    EXPECT_NE(credits.find("screen.1: \"Up?[H?31m\" by Bob? (level 1"), std::string::npos)
        << credits;
    EXPECT_NE(credits.find("    a\tb?\n"), std::string::npos) << credits;
    for (char c : credits)
        EXPECT_TRUE(c == '\n' || c == '\t' || static_cast<unsigned char>(c) >= 0x20) << credits;
    EXPECT_EQ(credits.find("\x7f"), std::string::npos) << credits;

    EXPECT_NE(r.out.find("    Up\\x1B[H\\xC2\\x9B31m\n"), std::string::npos)
        << r.out;
    EXPECT_NE(r.err.find("level 2 \"Two\\x1B[1A\" (line 12): 2 workers"), std::string::npos)
        << r.err;
    for (const std::string* text : {&r.out, &r.err})
        for (char c : *text) EXPECT_TRUE(c == '\n' || static_cast<unsigned char>(c) >= 0x20) << *text;
}

TEST(Import, TextBeyondWhatALevelKeepsIsLeftOutAndSaidSo) {
    // 250 header lines, a comment of 300 and a board of 70 rows: 200 lines
    // of each are kept, and 64 rows, so a file of such lines costs no more
    // than its size.
    TempDir temp;
    std::string work = temp.path(), text;
    for (int n = 1; n <= 250; ++n) text += "Header line " + std::to_string(n) + "\n";
    text += "\n#####\n#@$.#\n#####\nTitle: Chatty\nComment:\n";
    for (int n = 1; n <= 300; ++n) text += "said " + std::to_string(n) + "\n";
    text += "Comment-end:\n\n";
    for (int n = 0; n < 70; ++n) text += "#  #\n";
    text += "Title: Tall\n";
    write_text(work + "/c.sok", text);
    CapturedRun r = import({work + "/c.sok", work + "/levels"});
    ASSERT_EQ(r.code, 0) << r.err;
    std::string credits = read_text(work + "/levels/credits.txt");
    // The blank line after them is one of the lines left out.
    EXPECT_NE(credits.find("    Header line 200\n    (51 more lines left out)\n"), std::string::npos)
        << credits;
    EXPECT_NE(credits.find("    said 200\n    (100 more lines left out)\n"), std::string::npos)
        << credits;
    EXPECT_EQ(credits.find("said 201"), std::string::npos);
    EXPECT_NE(r.err.find("level 2 \"Tall\" (line 559): too big: more than 64 rows, the game takes "
                         "20 x 20 at most"),
              std::string::npos)
        << r.err;
}

TEST(Import, AFifoADeviceAFolderOrAnOversizedFileIsRefusedUnread) {
    // Each is refused at once: nothing waits for a FIFO's writer, nothing
    // reads /dev/zero to its end, nothing reads past the size cap.
    TempDir temp;
    std::string work = temp.path();
    fs::copy_file(kFixtures + "beside.xsb", work + "/piped.xsb");
    ASSERT_EQ(mkfifo((work + "/piped.sln").c_str(), 0600), 0);
    ASSERT_EQ(mkfifo((work + "/fifo.sok").c_str(), 0600), 0);
    fs::create_directory(work + "/folder.sok");
    // Sparse: larger than the cap, without taking the disk.
    for (const char* name : {"/huge.sok", "/huge.sln"}) {
        write_text(work + name, "#####\n#@$.#\n#####\n");
        fs::resize_file(work + name, 17u << 20);
    }
    struct Case {
        std::vector<std::string> args;
        int code;
        std::string says;
    } cases[] = {
        {{work + "/fifo.sok"}, 66, "fifo.sok: no regular file (a FIFO, a device or a folder)"},
        {{work + "/folder.sok"}, 66, "folder.sok: no regular file"},
        {{work + "/piped.xsb"}, 66, "piped.sln: no regular file"},
        {{"--solutions", "/dev/zero", kFixtures + "beside.xsb"}, 66, "/dev/zero: no regular file"},
        {{work + "/huge.sok"}, 65,
         "huge.sok: 17 MB, more than the 16 MB a level collection or its solutions may have"},
        {{"--solutions", work + "/huge.sln", kFixtures + "beside.xsb"}, 65, "huge.sln: 17 MB"},
        {{work + "/lines.sok"}, 65,
         "lines.sok: 4000001 lines, more than the 4000000 a level collection or its solutions may "
         "have; nothing parsed"},
    };
    write_text(work + "/lines.sok", std::string(4000001, '\n'));
    for (const Case& c : cases) {
        SpawnOptions options;
        options.args = {kImporter};
        options.args.insert(options.args.end(), c.args.begin(), c.args.end());
        options.args.push_back(work + "/levels");
        CapturedRun r = run_captured(options, 10000);
        EXPECT_EQ(r.code, c.code) << c.says << "\n" << r.err;
        EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
        EXPECT_NE(r.err.find("; nothing "), std::string::npos) << r.err;
        EXPECT_FALSE(fs::exists(work + "/levels"));
    }
}

// Three corridors, each with a solution that unpacks to plain LURD.
const char kRunLengthLevels[] =
    "; One\n########\n#@ $  .#\n########\n\n"
    "; Two\n#######\n#.$@$.#\n#######\n\n"
    "; Three\n#########\n#@ $   .#\n#########\n";
const char kRunLengthSolved[] = "1 rRRR\n2 LrR\n3 rRRRR\n";
// A solver's solution file for them, in another order: a copy of the
// collection with each title above its board, "Solution" alone above the
// moves and the solver's figures below them, lines ending in CR LF.
const char kSolverFile[] =
    "Our solver 0.1 solution file\r\n=============\r\nCollection: rle.sok\r\n\r\n"
    "THREE\r\n\r\n#########\r\n#@ $   .#\r\n#########\r\n\r\nSolution\r\nr4R\r\n\r\n"
    "Solver: ours 0.1\r\nSolver time: 00:00:00\r\n\r\n\r\n"
    "ONE\r\n\r\n########\r\n#@ $  .#\r\n########\r\n\r\nSolution\r\nr3R\r\n\r\n"
    "Solver: ours 0.1\r\nSolver time: 00:00:01\r\n\r\n\r\n"
    "TWO\r\n\r\n#######\r\n#.$@$.#\r\n#######\r\n\r\nSolution\r\nL\r\nrR\r\n\r\n"
    "Solver: ours 0.1\r\nSolver time: 00:00:00\r\n\r\n";

TEST(Import, RunLengthSolutionsInEveryFormTheyShipIn) {
    TempDir temp;
    std::string work = temp.path();
    write_text(work + "/rle.sok", kRunLengthLevels);
    struct Case {
        const char* what;
        std::vector<std::pair<std::string, std::string>> files;  // name, text
        const char* solutions;  // the --solutions argument, "" for the file beside
    } cases[] = {
        {"one file for all, bare blocks in order, nested groups",
         {{"rle.sln", "r(R2(R))\n\nL(r)R\n\nr2(2R)\n"}}, ""},
        {"one file for all, titled blocks with notes, a group across lines",
         {{"all.txt", "Three\nMoves: 5\nr2(\n2R)\n\nLevel 1\nr3R\n\nTwo\nSolution (moves 3): LrR\n"}},
         "all.txt"},
        {"one file a level, with and without a title line",
         {{"per/level01.sln", "r(R2(R))\n"},
          {"per/level02.sln", "Title: Two\nL1r1R\n"},
          {"per/level03.sln", "; 3\n\nr4R\n"}},
         "per"},
        {"a solver's solution file, matched by board", {{"solver.sol", kSolverFile}}, "solver.sol"},
    };
    int k = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::string dir = work + "/case" + std::to_string(k++);
        fs::create_directories(dir + "/per");
        fs::copy_file(work + "/rle.sok", dir + "/rle.sok");
        for (const auto& [name, text] : c.files) write_text(dir + "/" + name, text);
        std::vector<std::string> args;
        if (*c.solutions) args = {"--solutions", dir + "/" + c.solutions};
        args.push_back(dir + "/rle.sok");
        args.push_back(dir + "/levels");
        CapturedRun r = import(args);
        ASSERT_EQ(r.code, 0) << r.err;
        EXPECT_NE(r.err.find(": 3 solutions"), std::string::npos) << r.err;
        EXPECT_EQ(lines_with(r.out, "replayed"), 3) << r.out;
        EXPECT_EQ(read_text(dir + "/levels/solutions.txt"), kRunLengthSolved);
    }

    // The solver's file is a collection with its solutions: the titles are
    // the lines above the boards, never the "Solution" line or the figures.
    write_text(work + "/solver.sol", kSolverFile);
    CapturedRun solver = import({work + "/solver.sol", work + "/solver"});
    ASSERT_EQ(solver.code, 0) << solver.err;
    for (const char* title : {"THREE", "ONE", "TWO"})
        EXPECT_EQ(lines_with(solver.out, std::string("replayed         ") + title), 1) << solver.out;
    EXPECT_EQ(lines_with(read_text(work + "/solver/credits.txt"), "Solver"), 0);

    // Packed solutions inside the collection, and the faults a packed
    // solution can have, each named with its level.
    write_text(work + "/inside.sok",
               "; Good\n########\n#@ $  .#\n########\nSolution: r(R\n 2(R))\n\n"
               "; Open\n########\n#@ $  .#\n########\nSolution: r2(R\n\n"
               "; Close\n########\n#@ $  .#\n########\nSolution: rR)RR\n\n"
               "; Zero\n########\n#@ $  .#\n########\nSolution: r0R3R\n\n"
               "; Dangling\n########\n#@ $  .#\n########\nSolution: r3R2\n\n"
               "; Bomb\n########\n#@ $  .#\n########\nSolution: l999999(999999(lr))\n");
    CapturedRun r = import({work + "/inside.sok", work + "/inside"});
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(read_text(work + "/inside/solutions.txt"), "1 rRRR\n");
    struct Fault {
        const char* level;
        const char* fault;
    } faults[] = {
        {"level 2 \"Open\"", "the solution holds a '(' without its ')'"},
        {"level 3 \"Close\"", "the solution holds a ')' without its '('"},
        {"level 4 \"Zero\"", "the solution holds a count of 0"},
        {"level 5 \"Dangling\"", "the solution ends in a count without its move"},
        {"level 6 \"Bomb\"", "the solution unpacks to more than 1048576 moves"},
    };
    for (const Fault& f : faults) {
        EXPECT_EQ(lines_with(r.err, std::string(f.level)), 1) << f.level << "\n" << r.err;
        EXPECT_EQ(lines_with(r.err, f.fault), 1) << f.fault << "\n" << r.err;
    }
}

// A collection of 60 levels, every seventh of them faulty (two workers):
// the set takes the first 50 that pass, numbered from 1, and names the
// collection's level each one is.
TEST(Import, AFullSetFromALargerCollection) {
    TempDir temp;
    std::string work = temp.path();
    std::string many;
    for (int p = 1; p <= 60; ++p) {
        many += "; Level " + std::to_string(p) + "\n";
        many += p % 7 == 0 ? "########\n#@ $ @.#\n########\n" : "########\n#@ $  .#\n########\n";
        many += "Solution: r3R\n\n";
    }
    write_text(work + "/many.sok", many);
    CapturedRun r = import({"--levels", "1-60", work + "/many.sok", work + "/full"});
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_TRUE(fs::exists(work + "/full/screen.50"));
    EXPECT_FALSE(fs::exists(work + "/full/screen.51"));
    // Eight faulty levels up to 56: the fiftieth sound one is level 58.
    EXPECT_EQ(lines_with(r.err, "2 workers"), 8) << r.err;
    EXPECT_EQ(lines_with(r.out, "    7      8     8x3"), 1) << r.out;
    EXPECT_EQ(lines_with(r.out, "   50     58     8x3"), 1) << r.out;
    EXPECT_NE(r.err.find("50 levels written, 8 left out"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("full at level 58 of the collection; levels 59-60 were not looked at"),
              std::string::npos)
        << r.err;
    EXPECT_EQ(r.err.find("fewer than 50"), std::string::npos) << r.err;
    EXPECT_NE(read_text(work + "/full/credits.txt")
                  .find("screen.50: \"Level 58\" (level 58 of the collection)"),
              std::string::npos);

    // Without --levels the whole collection is open to it; --count takes fewer.
    r = import({"--count", "5", "--levels", "5-200", work + "/many.sok", work + "/five"});
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(names_in(work + "/five"),
              (std::vector<std::string>{"credits.txt", "screen.1", "screen.2", "screen.3",
                                        "screen.4", "screen.5", "solutions.txt"}));
    EXPECT_EQ(lines_with(r.out, "    5     10     8x3"), 1) << r.out;
    EXPECT_NE(r.err.find("fewer than 50 levels: after screen.5 the game stops"),
              std::string::npos)
        << r.err;
    r = import({work + "/many.sok", work + "/all"});
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_TRUE(fs::exists(work + "/all/screen.50"));
    for (const char* bad : {"0", "51", "x"}) {
        r = import({"--count", bad, work + "/many.sok", work + "/none"});
        EXPECT_EQ(r.code, 64) << bad;
        EXPECT_FALSE(fs::exists(work + "/none"));
    }
}

TEST(Import, EveryFaultIsNamedAndTheLevelLeftOut) {
    TempDir temp;
    std::string dest = temp.path() + "/levels";
    CapturedRun r = import({kFixtures + "faults.xsb", dest});
    ASSERT_EQ(r.code, 0) << r.err;
    struct Case {
        const char* level;
        const char* fault;
    } cases[] = {
        {"level 1 \"Too Big\" (line 4)", "too big: 22 x 3, the game takes 20 x 20 at most"},
        {"level 2 \"Two Workers\" (line 9)", "2 workers"},
        {"level 3 \"More Boxes Than Goals\" (line 14)", "2 boxes but 1 goal"},
        {"level 4 \"Box Outside\" (line 19)", "a box outside the walls at row 3, column 8"},
        {"level 5 \"Open Wall\" (line 24)", "the walls do not close the level"},
        {"level 6 \"No Worker\" (line 29)", "no worker"},
        {"level 7 \"Cornered\" (line 34)", "unsolvable: the solver tried every position"},
        {"level 8 \"Blocked Solution\" (line 40)", "the solution's move 1 ('u') is blocked"},
        {"level 9 \"Short Solution\" (line 46)", "the solution ends before every box is on a goal"},
    };
    for (const Case& c : cases) {
        std::string line = std::string("faults.xsb: ") + c.level + ": " + c.fault;
        EXPECT_EQ(lines_with(r.err, line), 1) << line << "\n" << r.err;
    }
    // Only the sound level is written, as the first of the set.
    EXPECT_EQ(names_in(dest),
              (std::vector<std::string>{"credits.txt", "screen.1", "solutions.txt"}));
    EXPECT_EQ(read_text(dest + "/screen.1"), "#####\n#@$.#\n#####\n");
    EXPECT_EQ(lines_with(r.out, "    1     10     5x3"), 1) << r.out;
    EXPECT_NE(r.err.find("1 level written, 9 left out"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("fewer than 50 levels: after screen.1 the game stops"), std::string::npos);

    // With nothing sound in the range nothing is written.
    r = import({"--levels", "1-9", kFixtures + "faults.xsb", dest + "2"});
    EXPECT_EQ(r.code, 65);
    EXPECT_NE(r.err.find("no level of 1-9 passed; nothing written"), std::string::npos) << r.err;
    EXPECT_FALSE(fs::exists(dest + "2"));
}

TEST(Import, AnUnprovenLevelIsLeftOutAtTheTimeCap) {
    // Twenty boxes to pack into a block of goals in an open hall: thousands
    // of positions for the solver, far more than a thousandth of a second.
    TempDir temp;
    CapturedRun r =
        import({"--time-cap", "0.001", kFixtures + "packing.txt", temp.path() + "/levels"});
    EXPECT_EQ(r.code, 65);
    EXPECT_NE(r.err.find("\"Packing\" (line 2): not proven solvable within 0.001 s"),
              std::string::npos)
        << r.err;
    EXPECT_FALSE(fs::exists(temp.path() + "/levels"));
}

TEST(Import, AnImportCutShortLeavesNothingBehind) {
    for (int sig : {SIGINT, SIGTERM, SIGHUP}) {
        SCOPED_TRACE(sig);
        TempDir temp;
        // Fifty levels without solutions, each one left to the solver, keep
        // the import busy well past the moment the staging folder appears,
        // however quickly the solver proves one of them.
        std::string packing = read_text(kFixtures + "packing.txt"), many;
        for (int k = 0; k < 50; ++k) many += packing + "\n";
        TempDir source;
        std::string collection = source.path() + "/many.txt";
        write_text(collection, many);
        SpawnOptions options;
        options.args = {kImporter, "--time-cap", "30", collection, temp.path() + "/levels"};
        pid_t pid = spawn_process(options);
        ASSERT_GT(pid, 0);
        bool staged = false;
        for (int k = 0; k < 500 && !staged; ++k) {
            for (const auto& e : fs::directory_iterator(temp.path()))
                staged = staged || e.path().filename().string().starts_with(".levels.import-");
            if (!staged) usleep(10000);
        }
        EXPECT_TRUE(staged);
        kill(pid, sig);
        EXPECT_EQ(wait_exit(pid, 10000), 128 + sig);
        EXPECT_TRUE(fs::is_empty(temp.path())) << "no staging folder, no set";
    }
}

TEST(Import, ARowOfTwentyCellsEndsWithoutALineEnd) {
    // The game's loader ends a row of 20 cells by itself; a line end after it
    // would be read as an empty row.
    TempDir temp;
    std::string work = temp.path();
    write_text(work + "/wide.txt",
               "; Wide\n####################\n#@ $              .#\n####################\n");
    CapturedRun r = import({work + "/wide.txt", work + "/levels"});
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(read_text(work + "/levels/screen.1"),
              "#####################@ $              .#####################");
    EXPECT_EQ(lines_with(r.out, "20x3"), 1) << r.out;
}

TEST(Import, ARangeOfTheCollection) {
    TempDir temp;
    std::string work = temp.path();
    CapturedRun r = import({"--levels", "2-3", kFixtures + "mixed.sok", work + "/a"});
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(names_in(work + "/a"),
              (std::vector<std::string>{"credits.txt", "screen.1", "screen.2", "solutions.txt"}));
    EXPECT_EQ(lines_with(r.out, "    1      2     6x6"), 1) << r.out;
    EXPECT_NE(
        read_text(work + "/a/credits.txt")
            .find("screen.2: \"Level Three\" by The KISTRON team (level 3 of the collection)"),
        std::string::npos);

    r = import({"--levels", "3", kFixtures + "mixed.sok", work + "/b"});
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(read_text(work + "/b/solutions.txt"), "1 drrUU\n");

    // A range running past the end stops at the collection's last level.
    r = import({"--levels", "2-40", kFixtures + "mixed.sok", work + "/c"});
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_TRUE(fs::exists(work + "/c/screen.2"));
    EXPECT_FALSE(fs::exists(work + "/c/screen.3"));

    struct Refused {
        std::vector<std::string> args;
        int code;
        const char* says;
    } refused[] = {
        {{"--levels", "5-2"}, 64, "--levels takes FIRST-LAST"},
        {{"--levels", "x"}, 64, "--levels takes FIRST-LAST"},
        {{"--levels", "4"}, 65, "the collection has only 3 levels"},
    };
    for (const Refused& c : refused) {
        std::vector<std::string> args = c.args;
        args.push_back(kFixtures + "mixed.sok");
        args.push_back(work + "/d");
        r = import(args);
        EXPECT_EQ(r.code, c.code) << c.says;
        EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
        EXPECT_FALSE(fs::exists(work + "/d"));
    }
}

TEST(Import, AnExistingDirectoryIsReplacedOnlyWhenTold) {
    TempDir temp;
    std::string work = temp.path();
    std::string dest = work + "/screens";
    fs::create_directory(dest);
    write_text(dest + "/screen.1", "ours\n");

    CapturedRun r = import({kFixtures + "beside.xsb", dest});
    EXPECT_EQ(r.code, 73);
    EXPECT_NE(r.err.find("screens exists; --force replaces it"), std::string::npos) << r.err;
    EXPECT_EQ(names_in(dest), (std::vector<std::string>{"screen.1"}));
    EXPECT_EQ(read_text(dest + "/screen.1"), "ours\n");

    // A dry run proves and prints, and writes nothing anywhere.
    r = import({"--dry-run", kFixtures + "beside.xsb", dest});
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(lines_with(r.out, "replayed"), 3);
    EXPECT_EQ(read_text(dest + "/screen.1"), "ours\n");

    r = import({"--force", kFixtures + "beside.xsb", dest});
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(names_in(dest), (std::vector<std::string>{"credits.txt", "screen.1", "screen.2",
                                                        "screen.3", "solutions.txt"}));
    // Only the new set is left: no staging folder, no old copy.
    EXPECT_EQ(names_in(work), (std::vector<std::string>{"screens"}));
    struct stat st;
    ASSERT_EQ(stat(dest.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0005, 0005u) << "a door's user can read the set";

    // Something that is not a directory is never replaced.
    write_text(work + "/file", "keep\n");
    r = import({"--force", kFixtures + "beside.xsb", work + "/file"});
    EXPECT_EQ(r.code, 73);
    EXPECT_NE(r.err.find("file exists and is not a directory"), std::string::npos) << r.err;
    EXPECT_EQ(read_text(work + "/file"), "keep\n");
    EXPECT_EQ(names_in(work), (std::vector<std::string>{"file", "screens"}));
}

TEST(Import, HelpUsageAndUnreadableInput) {
    CapturedRun r = import({"--help"});
    EXPECT_EQ(r.code, 0);
    EXPECT_EQ(r.out.rfind("usage: kistron-import", 0), 0u) << r.out;
    EXPECT_NE(r.out.find("--time-cap"), std::string::npos);

    struct Case {
        std::vector<std::string> args;
        int code;
        const char* says;
    } cases[] = {
        {{"--bogus", "a", "b"}, 64, "unknown option --bogus"},
        {{"only-one"}, 64, "give the collection file and the new directory"},
        {{"--time-cap", "0", "a", "b"}, 64, "--time-cap takes seconds"},
        {{"--solutions"}, 64, "--solutions needs a value"},
        {{"--memory", "lots", "a", "b"}, 64, "--memory wants a number from 16"},
        {{"/nonexistent/c.sok", "/tmp/x"}, 66, "/nonexistent/c.sok: No such file or directory"},
        {{KISTRON_TEST_DIR "/import_test.cpp", "/tmp/x"}, 65, "no levels found"},
    };
    for (const Case& c : cases) {
        r = import(c.args);
        EXPECT_EQ(r.code, c.code) << c.says;
        EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
        if (c.code == 64) {
            EXPECT_NE(r.err.find("usage: kistron-import"), std::string::npos);
        }
    }
}

TEST(Import, AGameOnAnImportedLevelOverTcp) {
    GameDir dir(std::vector<std::string>{});
    fs::remove(dir.path + "/screens");
    CapturedRun r = import({"--levels", "2", kFixtures + "beside.xsb", dir.path + "/screens"});
    ASSERT_EQ(r.code, 0) << r.err;

    // "#@$ .#": two pushes to the right; the board of 6 x 3 cells stands at
    // column 15, row 9.
    DoorSession door(dir, {"-nTester"});
    ASSERT_GT(door.pid, 0);
    ASSERT_TRUE(door.wait_for("Highscore-Liste <KISTRON.SCR> fehlt!!"));
    ASSERT_TRUE(door.press(" ", "Weitermachen"));
    door.send("1");
    ASSERT_TRUE(door.wait_until([](const VtermScreen& s) { return s.text_at(17, 10, 2) == "ME"; }));
    door.send("\x1b[C");
    ASSERT_TRUE(door.wait_until([](const VtermScreen& s) { return s.text_at(19, 10, 2) == "ME"; }));
    ASSERT_TRUE(door.press("\x1b[C", "Gratulation !!"));
    EXPECT_EQ(dir.scores(), "Tester,1,1\r\n");
    // The set holds one level: the next is the missing-level error.
    ASSERT_TRUE(door.press("o", "SYSOP ERROR: Der Level fehlt !!"));
    door.send(" ");
    EXPECT_EQ(door.wait_exit_code(), 4);
}

}  // namespace
