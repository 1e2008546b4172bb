// Errors a sysop can act on: the built program, started as a door, writes
// one line on standard error for each problem of its installation, naming
// the path and the cause, while the caller sees the game's own notices only.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "support/door_session.h"
#include "support/subprocess.h"

namespace {

namespace fs = std::filesystem;

::testing::AssertionResult logged(const DoorSession& door, const std::string& line) {
    std::string log = door.sysop_log();
    if (log.find("kistron: " + line + "\n") != std::string::npos) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "standard error lacks \"" << line << "\"; it holds:\n" << log;
}

std::string with_dir(std::string line, const GameDir& dir) {
    std::size_t at = line.find("{dir}");
    if (at != std::string::npos) line.replace(at, 5, dir.path);
    return line;
}

// The caller never sees the sysop's lines.
void caller_saw_no_sysop_line(const DoorSession& door) {
    EXPECT_EQ(door.received.find("kistron: "), std::string::npos);
}

struct LevelCase {
    const char* name;
    void (*break_level)(const GameDir& dir);
    std::string line;  // "{dir}" stands for the door directory
};

const LevelCase kLevelCases[] = {
    {"missing", [](const GameDir&) {}, "level 2 is missing: no screens/screen.2 (nor SCREENS/SCREEN.2) in {dir}"},
    {"unreadable",
     [](const GameDir& dir) {
         // A link to itself: there, but it cannot be opened, even by root.
         fs::create_symlink("screen.2", fs::path(dir.path) / "screens/screen.2");
     },
     "level 2 cannot be read: screens/screen.2 in {dir}: Too many levels of symbolic links"},
};

TEST(SysopErrors, ALevelFileMissingOrUnreadable) {
    for (const LevelCase& c : kLevelCases) {
        SCOPED_TRACE(c.name);
        GameDir dir({kOnePushLevel});
        c.break_level(dir);
        dir.write_scores("Tester,1,4\r\n");
        DoorSession door(dir, {"-nTester"});
        ASSERT_TRUE(door.wait_for("Weitermachen"));
        ASSERT_TRUE(door.press("1", "SYSOP ERROR: Der Level fehlt !!"));
        door.send(" ");
        EXPECT_EQ(door.wait_exit_code(), 4);
        EXPECT_TRUE(logged(door, with_dir(c.line, dir)));
        caller_saw_no_sysop_line(door);
    }
}

// A board that hands over a handle that is no open descriptor: the game
// ends as for a lost line, and the sysop learns which handle and why.
TEST(SysopErrors, ACommHandleThatIsNoOpenDescriptor) {
    GameDir dir({kOnePushLevel});
    SpawnOptions options;
    options.args = {KISTRON_BIN, "-p77", "-nTester"};
    options.cwd = dir.path;
    options.env = {"XDG_RUNTIME_DIR=" + dir.path};
    CapturedRun run = run_captured(options, 10000);
    EXPECT_TRUE(run.code == 1 || run.code == 2) << run.code;
    EXPECT_NE(run.err.find("kistron: -p77: 77 is no open descriptor (Bad file descriptor); "
                           "the caller's line counts as lost\n"),
              std::string::npos)
        << run.err;
    EXPECT_EQ(run.out.find("kistron: "), std::string::npos) << "not on the console's copy";
}

// Level and list files as a DOS archive unpacks them, in upper case.
TEST(SysopErrors, UpperCaseNamesFromADosArchiveAreFound) {
    GameDir dir({});
    fs::remove(fs::path(dir.path) / "screens");
    fs::create_directory(fs::path(dir.path) / "SCREENS");
    for (int level : {1, 2}) {
        std::ofstream(fs::path(dir.path) / ("SCREENS/SCREEN." + std::to_string(level)), std::ios::binary)
            << kOnePushLevel;
    }
    dir.write_scores("");
    DoorSession door(dir, {"-nTester"});
    ASSERT_TRUE(door.wait_for("Weitermachen"));
    ASSERT_TRUE(door.press("1", "Ebene:   1"));
    ASSERT_TRUE(door.press("6", "Gratulation !!"));
    ASSERT_TRUE(door.press("o", "Ebene:   2"));
    EXPECT_EQ(door.sysop_log().find("level"), std::string::npos) << door.sysop_log();
}

}  // namespace
