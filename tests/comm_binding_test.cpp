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
#include <string>
#include <vector>

#include "comm/comm.h"
#include "support/capture.h"
#include "support/subprocess.h"
#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;

const std::string kRealModule = KISTRON_BUILD_DIR "/libCOMM.so";
const std::string kPartialModule = KISTRON_PARTIAL_MODULE;  // lacks COMINCOUNT
const std::string kBothMissing = "Missing File: MAXCOMM\nMissing File: COMM\n";

struct Placed {
    const char* where;  // "bin" (beside the program), "door" (working directory), "lib"
    const char* file;
    const std::string* source;
};

struct LoadCase {
    const char* name;
    std::vector<Placed> modules;
    const char* library_path;  // nullptr: unset; "@lib": the absolute lib folder
    bool loads;                // COMM is expected to be taken
};

std::vector<LoadCase> load_cases() {
    return {
        {"no module anywhere", {}, nullptr, false},
        {"modules lacking an entry point",
         {{"bin", "libMAXCOMM.so", &kPartialModule}, {"bin", "libCOMM.so", &kPartialModule}},
         nullptr,
         false},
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
         true},
        {"on an absolute library path", {{"lib", "libCOMM.so", &kRealModule}}, "@lib", true},
    };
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
        for (const Placed& p : c.modules)
            fs::copy_file(*p.source, root + "/" + p.where + "/" + p.file);
    }

    TempDir temp;
    std::string root = temp.path();
    std::string program;
};

TEST_F(CommBindingTest, ModulesAreTakenOnlyFromSafePlaces) {
    for (const LoadCase& c : load_cases()) {
        SCOPED_TRACE(c.name);
        prepare(c);
        int line[2];
        // Close-on-exec, so that the caller's end stays out of the program.
        ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, line), 0);
        int out[2];
        ASSERT_EQ(pipe2(out, O_CLOEXEC), 0);

        SpawnOptions options;
        options.args = {program, "-p" + std::to_string(line[0]), "-nTester"};
        options.cwd = root + "/door";
        options.inherit_fds = {line[0]};
        options.stdout_fd = out[1];
        if (c.library_path) {
            std::string path =
                c.library_path == std::string("@lib") ? root + "/lib" : c.library_path;
            options.env.push_back("LD_LIBRARY_PATH=" + path);
        }
        pid_t pid = spawn_process(options);
        ASSERT_GT(pid, 0);
        close(line[0]);
        close(out[1]);

        if (c.loads) {
            // The driver works: the game's first screen reaches the caller.
            EXPECT_NE(read_until(line[1], "\x1b[", 10000).find("\x1b["), std::string::npos);
        }
        close(line[1]);  // hang up
        std::string printed = read_until(out[0], "", 20000);
        int code = wait_exit(pid, 20000);
        close(out[0]);
        if (code < 0) kill_process(pid);

        if (c.loads) {
            EXPECT_EQ(printed.find("Missing File: COMM"), std::string::npos) << printed;
            // The hang-up ends it: 2 from the reader, 1 from the output path.
            EXPECT_TRUE(code == 1 || code == 2) << code;
        } else {
            EXPECT_EQ(escaped(printed), escaped(kBothMissing));
            EXPECT_EQ(code, 1);
        }
    }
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
