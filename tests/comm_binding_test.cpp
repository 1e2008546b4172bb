// Loading the comm driver: which module files are taken, from where, and what
// happens when none is usable. The program runs as a real subprocess from a
// private folder, so that only the modules a case puts there can be found.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "comm/comm.h"
#include "support/capture.h"
#include "support/door_session.h"
#include "support/subprocess.h"
#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;

const std::string kRealModule = KISTRON_BUILD_DIR "/libCOMM.so";
const std::string kPartialModule = KISTRON_PARTIAL_MODULE;  // lacks COMINCOUNT
const std::string kSevenModule = KISTRON_SEVEN_MODULE;      // lacks the optional COMFLUSH
const std::string kBothMissing = "Missing File: MAXCOMM\nMissing File: COMM\n";

// Users the test makes owners of files (it can only when it runs as root).
constexpr int kProgramOwner = 47911;
constexpr int kOtherUser = 47912;

struct Placed {
    const char* where;  // "bin" (beside the program), "door" (working directory), "lib"
    const char* file;
    const std::string* source;
    mode_t mode = 0755;
    int owner = -1;  // -1: the test's own user
};

struct LoadCase {
    const char* name;
    std::vector<Placed> modules;
    const char* library_path;  // nullptr: unset; "@lib": the absolute lib folder
    bool loads;                // COMM is expected to be taken
    const char* reason = "";   // what standard error says about a refused module
    int program_owner = -1;    // -1: the test's own user
};

std::vector<LoadCase> load_cases() {
    return {
        {"no module anywhere", {}, nullptr, false},
        {"modules lacking an entry point",
         {{"bin", "libMAXCOMM.so", &kPartialModule}, {"bin", "libCOMM.so", &kPartialModule}},
         nullptr,
         false,
         "/bin/libCOMM.so: refused: it lacks the entry points COMINCOUNT"},
        {"planted in the working directory",
         {{"door", "libMAXCOMM.so", &kRealModule}, {"door", "libCOMM.so", &kRealModule}},
         nullptr,
         false},
        {"planted, library path '.'", {{"door", "libCOMM.so", &kRealModule}}, ".", false},
        {"planted, empty library path entry",
         {{"door", "libCOMM.so", &kRealModule}},
         ":/nonexistent",
         false},
        {"planted, relative library path entry",
         {{"door", "sub/libCOMM.so", &kRealModule}},
         "sub",
         false},
        {"beside the program, MAXCOMM unusable",
         {{"bin", "libMAXCOMM.so", &kPartialModule}, {"bin", "libCOMM.so", &kRealModule}},
         nullptr,
         true,
         "/bin/libMAXCOMM.so: refused: it lacks the entry points COMINCOUNT"},
        {"on an absolute library path", {{"lib", "libCOMM.so", &kRealModule}}, "@lib", true},
        // A module that someone else could have changed is never run.
        {"beside the program, writable by its group",
         {{"bin", "libCOMM.so", &kRealModule, 0775}},
         nullptr,
         false,
         "/bin/libCOMM.so: not loaded: others than its owner may write it"},
        {"beside the program, writable by everyone",
         {{"bin", "libCOMM.so", &kRealModule, 0777}},
         nullptr,
         false,
         "/bin/libCOMM.so: not loaded: others than its owner may write it"},
        {"on a library path, writable by others, a good one further on",
         {{"lib", "libCOMM.so", &kRealModule, 0757}, {"door/sub", "libCOMM.so", &kRealModule}},
         "@lib:@sub",
         false,
         "/lib/libCOMM.so: not loaded: others than its owner may write it"},
        {"beside the program, owned by another user",
         {{"bin", "libCOMM.so", &kRealModule, 0755, kOtherUser}},
         nullptr,
         false,
         "/bin/libCOMM.so: not loaded: its owner is neither root nor the owner of the program",
         kProgramOwner},
        {"beside the program, owned by the program's owner",
         {{"bin", "libCOMM.so", &kRealModule, 0755, kProgramOwner}},
         nullptr,
         true,
         "",
         kProgramOwner},
        {"a driver without COMFLUSH", {{"bin", "libCOMM.so", &kSevenModule}}, nullptr, true},
    };
}

bool needs_root(const LoadCase& c) {
    if (c.program_owner >= 0) return true;
    for (const Placed& p : c.modules)
        if (p.owner >= 0) return true;
    return false;
}

class CommBindingTest : public ::testing::Test {
protected:
    void SetUp() override {
        unsetenv("LD_LIBRARY_PATH");
    }

    // A fresh layout: the program alone in bin/, an empty door/ to run in, lib/.
    void prepare(const LoadCase& c) {
        for (const char* dir : {"bin", "door", "door/sub", "lib"}) {
            fs::remove_all(root + "/" + dir);
            fs::create_directories(root + "/" + dir);
        }
        program = root + "/bin/kistron";
        fs::copy_file(KISTRON_BIN, program);
        if (c.program_owner >= 0) {
            ASSERT_EQ(chown(program.c_str(), c.program_owner, -1), 0);
        }
        for (const Placed& p : c.modules) {
            std::string file = root + "/" + p.where + "/" + p.file;
            fs::copy_file(*p.source, file);
            ASSERT_EQ(chmod(file.c_str(), p.mode), 0);
            if (p.owner >= 0) {
                ASSERT_EQ(chown(file.c_str(), p.owner, -1), 0);
            }
        }
    }

    TempDir temp;
    std::string root = temp.path();
    std::string program;
};

TEST_F(CommBindingTest, ModulesAreTakenOnlyFromSafePlaces) {
    for (const LoadCase& c : load_cases()) {
        SCOPED_TRACE(c.name);
        if (needs_root(c) && !can_switch_users()) continue;
        prepare(c);
        int line[2];
        // Close-on-exec, so that the caller's end stays out of the program.
        ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, line), 0);
        int out[2], err[2];
        ASSERT_EQ(pipe2(out, O_CLOEXEC), 0);
        ASSERT_EQ(pipe2(err, O_CLOEXEC), 0);

        SpawnOptions options;
        options.args = {program, "-p" + std::to_string(line[0]), "-nTester"};
        options.cwd = root + "/door";
        options.inherit_fds = {line[0]};
        options.stdout_fd = out[1];
        options.stderr_fd = err[1];
        if (c.library_path) {
            std::string path = c.library_path;
            for (auto [mark, dir] : {std::pair{"@lib", "/lib"}, std::pair{"@sub", "/door/sub"}}) {
                if (std::size_t at = path.find(mark); at != std::string::npos)
                    path.replace(at, 4, root + dir);
            }
            options.env.push_back("LD_LIBRARY_PATH=" + path);
        }
        pid_t pid = spawn_process(options);
        ASSERT_GT(pid, 0);
        close(line[0]);
        close(out[1]);
        close(err[1]);

        if (c.loads) {
            // The driver works: the game's first screen reaches the caller.
            EXPECT_NE(read_until(line[1], "\x1b[", 10000).find("\x1b["), std::string::npos);
        }
        close(line[1]);  // hang up
        std::string printed = read_until(out[0], "", 20000);
        int code = wait_exit(pid, 20000);
        std::string complaints = read_until(err[0], "", 1000);
        close(out[0]);
        close(err[0]);
        if (code < 0) kill_process(pid);
        if (c.reason[0]) {
            EXPECT_NE(complaints.find(root + c.reason), std::string::npos) << complaints;
        } else {
            EXPECT_EQ(complaints.find("not loaded"), std::string::npos) << complaints;
        }

        if (c.loads) {
            EXPECT_EQ(printed.find("Missing File: COMM"), std::string::npos) << printed;
            // The hang-up ends it: 2 from the reader, 1 from the output path.
            EXPECT_TRUE(code == 1 || code == 2) << code;
        } else {
            EXPECT_EQ(escaped(printed), escaped(kBothMissing));
            EXPECT_EQ(code, 1);
            // The sysop learns where the drivers were looked for.
            EXPECT_NE(complaints.find("kistron: no comm driver: neither libMAXCOMM.so nor libCOMM.so "
                                      "could be loaded from " + root + "/bin"),
                      std::string::npos)
                << complaints;
        }
    }
}

// The README's layout: the program and its driver installed into a folder of
// root's, the data in a door directory of the door's user. A module the door's
// user plants into the door directory (the real driver under the first name
// looked for) is never loaded; the installed driver is.
TEST(CommBindingInstalled, AModulePlantedInTheDoorDirectoryIsNeverLoaded) {
    if (!can_switch_users()) GTEST_SKIP() << "needs root to run as the door's user";
    TempDir temp;
    ASSERT_EQ(chmod(temp.path().c_str(), 0755), 0);
    std::string prefix = temp.path() + "/opt";
    std::string command = std::string("'") + KISTRON_CMAKE + "' --install '" + KISTRON_BUILD_DIR +
                          "' --prefix '" + prefix + "' >/dev/null";
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
    std::string bin = prefix + "/bin";
    struct stat st;
    ASSERT_EQ(stat(bin.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 022, 0u) << "the door's user cannot write the program's folder";
    ASSERT_TRUE(fs::exists(bin + "/libCOMM.so"));
    EXPECT_FALSE(fs::exists(bin + "/screens")) << "no data beside the program";

    // The door directory as the README makes it.
    std::string door = temp.path() + "/door";
    fs::create_directories(door);
    fs::copy(prefix + "/share/kistron/screens", door + "/screens", fs::copy_options::recursive);
    { std::ofstream(door + "/kistron.scr"); }
    std::string planted = door + "/libMAXCOMM.so";
    fs::copy_file(kRealModule, planted);
    for (const std::string& path : {door, door + "/kistron.scr", planted})
        ASSERT_EQ(chown(path.c_str(), kProgramOwner, kProgramOwner), 0) << path;

    int line[2], out[2];
    ASSERT_TRUE(tcp_pair(line[0], line[1]));  // the door's end, the caller's end
    ASSERT_EQ(pipe2(out, O_CLOEXEC), 0);
    SpawnOptions options;
    options.args = {bin + "/kistron", "-p" + std::to_string(line[0]), "-nTester"};
    options.cwd = door;
    options.inherit_fds = {line[0]};
    options.stdout_fd = out[1];
    options.user = kProgramOwner;
    options.env = {"LD_LIBRARY_PATH=" + door + ":.", "XDG_RUNTIME_DIR"};
    pid_t pid = spawn_process(options);
    ASSERT_GT(pid, 0);
    close(line[0]);
    close(out[1]);
    // The installed driver works: the title reaches the caller.
    EXPECT_NE(read_until(line[1], "Weitermachen", 10000).find("Weitermachen"), std::string::npos);
    close(line[1]);
    std::string printed = read_until(out[0], "", 20000);
    close(out[0]);
    int code = wait_exit(pid, 20000);
    if (code < 0) kill_process(pid);
    EXPECT_EQ(printed.rfind("Missing File: MAXCOMM\n", 0), 0u) << escaped(printed);
    EXPECT_EQ(printed.find("Missing File: COMM"), std::string::npos) << escaped(printed);
}

// A board's own driver has only the seven entry points: the program plays
// through it all the same, from the first screen to the end.
TEST_F(CommBindingTest, ADriverWithoutTheFlushEntryPointPlays) {
    prepare({"seven", {{"bin", "libCOMM.so", &kSevenModule}}, nullptr, true});
    std::ofstream(root + "/door/kistron.scr") << "Anna,3,120\r\n";
    int line[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, line), 0);
    SpawnOptions options;
    options.args = {program, "-p" + std::to_string(line[0]), "-nTester"};
    options.cwd = root + "/door";
    options.inherit_fds = {line[0]};
    pid_t pid = spawn_process(options);
    ASSERT_GT(pid, 0);
    close(line[0]);

    std::string title = read_until(line[1], "Weitermachen", 10000);
    EXPECT_NE(title.find("Weitermachen"), std::string::npos) << escaped(title);
    ASSERT_TRUE(write_all(line[1], "x"));  // leave from the title menu
    std::string end = read_until(line[1], "\x1b[2J", 10000);
    EXPECT_NE(end.find("\x1b[2J"), std::string::npos) << escaped(end);
    int code = wait_exit(pid, 20000);
    if (code < 0) kill_process(pid);
    EXPECT_EQ(code, 0);
    close(line[1]);
}

// In the test process itself: the module beside the program (the test
// executable) is taken, all seven entry points work, the working directory
// is as before.
TEST(CommBindingInProcess, LoadsOurModuleBesideTheProgram) {
    std::string before = fs::current_path();
    start_capture();
    load_comm_driver();
    EXPECT_EQ(take_captured(), "Missing File: MAXCOMM\n");
    EXPECT_EQ(fs::current_path(), before);
    ASSERT_TRUE(comm.hregister && comm.close && comm.putc && comm.rxwait && comm.getc &&
                comm.incount && comm.isonline);
    EXPECT_NE(comm.flush, nullptr) << "our module has the optional COMFLUSH";

    int fds[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, fds), 0);
    uint16_t handle = 0xBEEF;
    comm.hregister(static_cast<uint16_t>(fds[0]), &handle, 0, 0);
    EXPECT_NE(comm.isonline(handle), 0);
    ASSERT_TRUE(write_all(fds[1], "k"));
    ASSERT_NE(comm.rxwait(handle, 5000), kRxTimeout);
    EXPECT_EQ(comm.incount(handle), 1);
    EXPECT_EQ(comm.getc(handle), 'k');
    comm.putc(handle, 'a');
    EXPECT_EQ(read_count(fds[1], 1, 5000), "a");
    close(fds[1]);
    EXPECT_EQ(comm.rxwait(handle, 60000), kRxTimeout);
    EXPECT_EQ(comm.isonline(handle), 0);
}

}  // namespace
