// Errors a sysop can act on: the built program, started as a door, writes
// one line on standard error for each problem of its installation, naming
// the path and the cause, while the caller sees the game's own notices only.

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "support/door_session.h"
#include "support/subprocess.h"
#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;

::testing::AssertionResult logged(const DoorSession& door, const std::string& line) {
    std::string log = door.sysop_log();
    if (log.find("kistron: " + line + "\n") != std::string::npos) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "standard error lacks \"" << line << "\"; it holds:\n" << log;
}

std::string with_dir(std::string line, const GameDir& dir) {
    for (std::size_t at; (at = line.find("{dir}")) != std::string::npos;) line.replace(at, 5, dir.path);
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

// A board that left a place-holder unfilled, and a message file that is a
// link to nothing: the run goes on as before (here to the wrong option that
// ends it), and one line says what was wrong.
TEST(SysopErrors, UnfilledNumbersAndALinkToNoMessageFileAreNamed) {
    const struct {
        const char* name;
        std::vector<std::string> args;
        bool dangling_messages;
        std::string line;  // "" : no line about numbers or messages at all
    } cases[] = {
        {"-p%H", {"-p%H"}, false, "-p%H: \"%H\" is not a number; it is taken as 0"},
        {"-pabc", {"-pabc"}, false, "-pabc: \"abc\" is not a number; it is taken as 0"},
        {"-r%T", {"-r%T"}, false, "-r%T: \"%T\" is not a number; it is taken as 0"},
        {"-r12x", {"-r12x"}, false, "-r12x: \"12x\" is not a number; it is taken as 12"},
        {"numbers as they should be", {"-p0", "-r-5", "-r 30"}, false, ""},
        {"a dangling kistron.msg", {}, true,
         "message file kistron.msg in {dir}: a symbolic link to missing.msg, which does not exist; "
         "the built-in texts are used"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        GameDir dir({kOnePushLevel});
        if (c.dangling_messages) fs::create_symlink("missing.msg", fs::path(dir.path) / "kistron.msg");
        SpawnOptions options;
        options.args = {KISTRON_BIN};
        options.args.insert(options.args.end(), c.args.begin(), c.args.end());
        options.args.push_back("-x");
        options.cwd = dir.path;
        options.env = {"XDG_RUNTIME_DIR=" + dir.path};
        CapturedRun run = run_captured(options, 10000);
        EXPECT_EQ(run.code, 3);
        if (c.line.empty()) {
            EXPECT_EQ(run.err.find("is not a number"), std::string::npos) << run.err;
            EXPECT_EQ(run.err.find("message file"), std::string::npos) << run.err;
        } else {
            EXPECT_NE(run.err.find("kistron: " + with_dir(c.line, dir) + "\n"), std::string::npos)
                << run.err;
        }
    }
}

// A launcher that knows the node tells it in KISTRON_NODE; the lines name
// it, so that several nodes' lines in one log can be told apart. A value
// that is no node number is left out.
TEST(SysopErrors, TheLinesNameTheNodeALauncherTold) {
    GameDir dir({kOnePushLevel});
    const std::pair<std::string, std::string> cases[] = {
        {"KISTRON_NODE=3", "kistron: node 3: -p77: 77 is no open descriptor"},
        {"KISTRON_NODE=3x", "kistron: -p77: 77 is no open descriptor"},
        {"KISTRON_NODE=", "kistron: -p77: 77 is no open descriptor"},
    };
    for (const auto& [setting, line] : cases) {
        SCOPED_TRACE(setting);
        SpawnOptions options;
        options.args = {KISTRON_BIN, "-p77", "-nTester"};
        options.cwd = dir.path;
        options.env = {"XDG_RUNTIME_DIR=" + dir.path, setting};
        CapturedRun run = run_captured(options, 10000);
        EXPECT_TRUE(run.err.starts_with(line)) << run.err;
    }
}

struct ListCase {
    const char* name;
    void (*prepare)(const GameDir& dir);
    bool notice;                    // the caller sees the notice that the list is missing
    bool saves;                     // a solved level can be saved
    std::vector<std::string> lines;  // on standard error, "{dir}" for the door directory
    bool first_at_start = true;     // the first line comes before any level is solved
};

void make_dir(const GameDir& dir, const char* name) {
    fs::create_directories(fs::path(dir.path) / name / "inside");
}

const ListCase kListCases[] = {
    {"missing", [](const GameDir&) {}, true, true,
     {"highscore list {dir}/kistron.scr is missing (KISTRON.SCR is taken too); a new one is "
      "written at the first solved level"}},
    {"a directory", [](const GameDir& dir) { make_dir(dir, "kistron.scr"); }, true, false,
     {"highscore list {dir}/kistron.scr: it is a directory, not a regular file; it is not "
      "replaced, so no level solved can be saved",
      "highscore list {dir}/kistron.scr not saved: it is a directory, not a regular file; it is "
      "left as it is"}},
    {"a FIFO",
     [](const GameDir& dir) { ASSERT_EQ(mkfifo((dir.path + "/kistron.scr").c_str(), 0600), 0); },
     true, false,
     {"highscore list {dir}/kistron.scr: it is not a regular file; it is not replaced, so no "
      "level solved can be saved"}},
    {"unreadable",
     [](const GameDir& dir) { fs::create_symlink("kistron.scr", fs::path(dir.path) / "kistron.scr"); },
     true, false,
     {"highscore list {dir}/kistron.scr: it cannot be read: Too many levels of symbolic links; it "
      "is not replaced, so no level solved can be saved"}},
    {"the new file cannot be made",
     [](const GameDir& dir) {
         dir.write_scores("");
         make_dir(dir, "kistron.scr.new");
     },
     false, false,
     {"highscore list {dir}/kistron.scr not saved: the new list {dir}/kistron.scr.new: Is a "
      "directory; the old one stands"},
     false},
    {"the lock cannot be taken, told at start",
     [](const GameDir& dir) {
         dir.write_scores("");
         make_dir(dir, "kistron.scr.lock");
     },
     false, false,
     {"highscore list {dir}/kistron.scr cannot be saved: {dir}/kistron.scr.lock: Is a directory",
      "highscore list {dir}/kistron.scr not saved: its lock file {dir}/kistron.scr.lock: Is a "
      "directory"}},
};

TEST(SysopErrors, TheHighscoreListMissingUnreadableOrUnsaved) {
    for (const ListCase& c : kListCases) {
        SCOPED_TRACE(c.name);
        GameDir dir({kOnePushLevel, kOnePushLevel});
        c.prepare(dir);
        DoorSession door(dir, {"-nTester"});
        if (c.notice) {
            ASSERT_TRUE(door.wait_for("SYSOP ERROR: Highscore-Liste <KISTRON.SCR> fehlt!!"));
            door.send(" ");
        }
        ASSERT_TRUE(door.wait_for("Weitermachen"));
        // Told at start already, before any level is solved.
        if (c.first_at_start) {
            EXPECT_TRUE(logged(door, with_dir(c.lines[0], dir)));
        }
        ASSERT_TRUE(door.press("1", "Ebene:   1"));
        if (c.saves) {
            ASSERT_TRUE(door.press("6", "Gratulation !!"));
            EXPECT_EQ(dir.scores(), "Tester,1,0\r\n");
            door.hang_up();
            door.wait_exit_code();
        } else {
            ASSERT_TRUE(door.press("6", "konnte nicht gesichert werden !!"));
            door.send(" ");
            EXPECT_EQ(door.wait_exit_code(), 7);
        }
        for (const std::string& line : c.lines) EXPECT_TRUE(logged(door, with_dir(line, dir)));
        caller_saw_no_sysop_line(door);
    }
}

// A door directory that the door's user may not write: the list could
// never be saved there, and the sysop learns it at start, before anyone
// plays. Runs the door as another user, so it needs root.
TEST(SysopErrors, ADoorDirectoryTheListCannotBeSavedInIsToldAtStart) {
    if (!can_switch_users()) GTEST_SKIP() << "needs root to run the door as another user";
    constexpr int kDoorUser = 47913;
    GameDir dir({kOnePushLevel});
    dir.write_scores("");
    ASSERT_EQ(chmod(dir.path.c_str(), 0755), 0);
    TempDir runtime;  // the door user's own, for its instance number
    ASSERT_EQ(chown(runtime.path().c_str(), kDoorUser, kDoorUser), 0);
    ASSERT_EQ(chmod(runtime.path().c_str(), 0700), 0);

    int line[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, line), 0);
    int err[2];
    ASSERT_EQ(pipe2(err, O_CLOEXEC), 0);
    SpawnOptions options;
    options.args = {program_for_other_users(), "-p" + std::to_string(line[0]), "-nTester"};
    options.cwd = dir.path;
    options.env = {"XDG_RUNTIME_DIR=" + runtime.path()};
    options.inherit_fds = {line[0]};
    options.stderr_fd = err[1];
    options.user = kDoorUser;
    pid_t pid = spawn_process(options);
    ASSERT_GT(pid, 0);
    close(line[0]);
    close(err[1]);
    std::string seen = read_until(line[1], "Weitermachen", 10000);
    EXPECT_NE(seen.find("Weitermachen"), std::string::npos) << "the game goes on";
    close(line[1]);  // hang up
    std::string log = read_until(err[0], "", 10000);
    close(err[0]);
    int code = wait_exit(pid, 10000);
    if (code < 0) kill_process(pid);
    EXPECT_NE(log.find("kistron: highscore list " + dir.path + "/kistron.scr cannot be saved: " +
                       dir.path + ": Permission denied\n"),
              std::string::npos)
        << log;
    EXPECT_EQ(seen.find("kistron: "), std::string::npos);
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
    std::ofstream(fs::path(dir.path) / "KISTRON.SCR", std::ios::binary) << "Tester,1,4\r\n";
    DoorSession door(dir, {"-nTester"});
    ASSERT_TRUE(door.wait_for("Weitermachen"));
    ASSERT_TRUE(door.press("1", "Ebene:   2"));
    ASSERT_TRUE(door.press("6", "Gratulation !!"));
    // The list stays under its own name.
    EXPECT_EQ(dir.scores(), "<missing>");
    std::ifstream in(fs::path(dir.path) / "KISTRON.SCR", std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "Tester,2,4\r\n");
    EXPECT_EQ(door.sysop_log(), "");
}

}  // namespace
