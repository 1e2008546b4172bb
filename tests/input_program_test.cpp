// The built program with a caller on a socket it inherits as its port.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "support/subprocess.h"
#include "support/temp_dir.h"

namespace {

class ProgramOnASocket : public ::testing::Test {
protected:
    void SetUp() override {
        int fds[2];
        ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds), 0);
        caller = fds[0];
        port = fds[1];
    }
    void TearDown() override {
        if (pid > 0) kill_process(pid);
        close(caller);
    }
    void start(std::vector<std::string> args) {
        SpawnOptions options;
        options.args = {KISTRON_BIN, "-p" + std::to_string(port)};
        options.args.insert(options.args.end(), args.begin(), args.end());
        options.env = {"XDG_RUNTIME_DIR=" + dir};
        options.cwd = dir;
        options.inherit_fds = {port};
        pid = spawn_process(options);
        ASSERT_GT(pid, 0);
        close(port);  // the program's copy is its own now
    }
    int exit_code() {
        int code = wait_exit(pid, 10000);
        if (code >= 0) pid = -1;
        return code;
    }
    TempDir temp;
    std::string dir = temp.path();
    int caller = -1, port = -1;
    pid_t pid = -1;
};

TEST_F(ProgramOnASocket, ShortTimeNoticeThenAnyKeyEnds) {
    start({"-r1"});
    std::string shown = read_until(caller, "Leertaste", 10000);
    EXPECT_NE(shown.find("Sorry, aber deine Zeit reicht nicht mehr.\r\n"), std::string::npos);
    // Keys typed while the input side starts are dropped; keep typing.
    int code = -1;
    for (int i = 0; i < 200 && code < 0; ++i) {
        write_all(caller, "q");
        code = wait_exit(pid, 50);
    }
    if (code >= 0) pid = -1;
    EXPECT_EQ(code, 0);
}

TEST_F(ProgramOnASocket, HangUpWhileTheReaderWaitsEndsWithCode2) {
    start({"-r1"});
    read_until(caller, "Leertaste", 10000);
    close(caller);
    caller = -1;
    EXPECT_EQ(exit_code(), 2);
}

TEST_F(ProgramOnASocket, HangUpAtTheNamePromptEndsWithCode2) {
    start({});
    read_until(caller, "Namen", 10000);
    close(caller);
    caller = -1;
    EXPECT_EQ(exit_code(), 2);
}

}  // namespace
