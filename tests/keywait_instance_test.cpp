// Instance names: one per running copy, freed by the kernel however a copy
// ends, and the 101st copy turned away.
#include <gtest/gtest.h>
#include <signal.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/instance_lock.h"
#include "support/pty.h"
#include "support/subprocess.h"
#include "support/temp_dir.h"
#include "terminal/online_clock.h"

namespace {

std::string instance(int n) {
    char name[32];
    std::snprintf(name, sizeof name, "\\SEM\\KISTRN%d", n);
    return name;
}

// Whether some other open holds the name, without taking it.
bool held(int n) {
    char path[4300];
    if (!instance_lock_path(instance(n).c_str(), path, sizeof path)) return false;
    int fd = open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    bool locked = flock(fd, LOCK_EX | LOCK_NB) != 0;
    close(fd);
    return locked;
}

// Waits until a copy has taken the name; its screen comes out before that.
bool becomes_held(int n) {
    for (int i = 0; i < 5000; ++i) {
        if (held(n)) return true;
        usleep(1000);
    }
    return false;
}

class InstanceTest : public ::testing::Test {
protected:
    void SetUp() override {
        setenv("XDG_RUNTIME_DIR", dir.c_str(), 1);
    }
    // The program on a terminal of its own, on the short-time path: it
    // takes its instance name and waits for one key.
    PtyProcess start_copy() {
        SpawnOptions options;
        options.args = {KISTRON_BIN, "-r1"};
        options.env = {"XDG_RUNTIME_DIR=" + dir, "LANG=C.UTF-8"};
        options.cwd = dir;
        return spawn_in_pty(options);
    }
    TempDir temp;
    std::string dir = temp.path();
};

TEST_F(InstanceTest, ANameIsHeldOnceAndSeparately) {
    EXPECT_TRUE(take_instance_name(instance(0).c_str()));
    EXPECT_FALSE(take_instance_name(instance(0).c_str())) << "held by this process already";
    EXPECT_TRUE(take_instance_name(instance(1).c_str()));
    char path[4300];
    ASSERT_TRUE(instance_lock_path(instance(7).c_str(), path, sizeof path));
    EXPECT_EQ(std::string(path), dir + "/kistron-SEM.KISTRN7.lock");
}

// A runtime directory others can change, a planted link or one that has
// gone is not used: the names go to the per-user fallback instead.
TEST_F(InstanceTest, ARuntimeDirectoryOthersCanChangeIsRefused) {
    std::string open_dir = dir + "/open";
    ASSERT_EQ(mkdir(open_dir.c_str(), 0700), 0);
    ASSERT_EQ(chmod(open_dir.c_str(), 0777), 0);
    std::string link = dir + "/link";
    ASSERT_EQ(symlink(dir.c_str(), link.c_str()), 0);
    std::string fallback = "/tmp/kistron-" + std::to_string(getuid()) + "/";
    for (const std::string& bad : {open_dir, link, dir + "/missing"}) {
        setenv("XDG_RUNTIME_DIR", bad.c_str(), 1);
        char path[4300];
        ASSERT_TRUE(instance_lock_path(instance(0).c_str(), path, sizeof path)) << bad;
        EXPECT_EQ(std::string(path).rfind(fallback, 0), 0u) << bad << " gave " << path;
    }
}

TEST_F(InstanceTest, TheClockTakesTheNextFreeNumber) {
    ASSERT_TRUE(take_instance_name(instance(0).c_str()));
    start_online_clock();
    EXPECT_FALSE(take_instance_name(instance(1).c_str())) << "the clock took number 1";
    EXPECT_TRUE(take_instance_name(instance(2).c_str()));
}

TEST_F(InstanceTest, ASecondCopyTakesNumber1) {
    PtyProcess first = start_copy();
    ASSERT_TRUE(becomes_held(0));
    PtyProcess second = start_copy();
    ASSERT_TRUE(becomes_held(1)) << "the second copy takes the next number";
    EXPECT_FALSE(held(2));
    EXPECT_EQ(press_until_exit(first, " ", 10000), 0);
    EXPECT_EQ(press_until_exit(second, " ", 10000), 0);
    EXPECT_FALSE(held(0));
    close_pty(first);
    close_pty(second);
}

TEST_F(InstanceTest, AKilledCopysNumberIsFreeAgain) {
    PtyProcess copy = start_copy();
    ASSERT_TRUE(becomes_held(0));
    kill(copy.pid, SIGKILL);
    EXPECT_EQ(wait_pty_exit(copy, 10000), 128 + SIGKILL);
    EXPECT_TRUE(take_instance_name(instance(0).c_str()));
    close_pty(copy);
}

TEST_F(InstanceTest, The101stCopyEndsWithCode100AndTheTerminalPutBack) {
    for (int n = 0; n < 100; ++n) ASSERT_TRUE(take_instance_name(instance(n).c_str())) << n;
    PtyProcess copy = start_copy();
    EXPECT_EQ(wait_pty_exit(copy, 10000), 100);
    termios after;
    ASSERT_TRUE(pty_settings(copy, &after));
    EXPECT_EQ(after.c_lflag, copy.initial.c_lflag);
    EXPECT_EQ(after.c_iflag, copy.initial.c_iflag);
    close_pty(copy);
}

}  // namespace
