// Instance names: one per running copy, freed by the kernel however a copy
// ends, and the 101st copy turned away.
#include <gtest/gtest.h>
#include <signal.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <string>

#include "platform/instance_lock.h"
#include "support/door_session.h"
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

// Whether some open holds the lock file at `path`, as the kernel's table of
// locks says. Trying the lock instead would hold it for a moment when it is
// free, and a copy taking its number at that moment would find it taken and
// go on to the next one.
bool lock_held(const std::string& path) {
    struct stat st;
    if (stat(path.c_str(), &st) != 0) return false;
    char file[64];
    std::snprintf(file, sizeof file, " %02x:%02x:%llu ", major(st.st_dev), minor(st.st_dev),
                  static_cast<unsigned long long>(st.st_ino));
    std::ifstream locks("/proc/locks");
    for (std::string line; std::getline(locks, line);)
        if (line.find(" FLOCK ") != std::string::npos && line.find("->") == std::string::npos &&
            line.find(file) != std::string::npos)
            return true;
    return false;
}

// Whether some open holds the name, without taking it.
bool held(int n) {
    char path[4300];
    if (!instance_lock_path(instance(n).c_str(), path, sizeof path)) return false;
    return lock_held(path);
}

// Waits until a copy has taken the lock; its screen comes out before that.
// The deadline only matters when it never does.
bool becomes_held(const std::function<bool()>& taken) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!taken()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        usleep(1000);
    }
    return true;
}

bool becomes_held(int n) {
    return becomes_held([n] { return held(n); });
}

class InstanceTest : public ::testing::Test {
protected:
    void SetUp() override {
        setenv("XDG_RUNTIME_DIR", dir.c_str(), 1);
    }
    // The program on a terminal of its own, on the short-time path: it
    // takes its instance name and waits for one key.
    PtyProcess start_copy(const std::string& instances = "") {
        SpawnOptions options;
        options.args = {KISTRON_BIN, "-r1"};
        options.env = {"XDG_RUNTIME_DIR=" + dir, "LANG=C.UTF-8"};
        if (!instances.empty()) options.env.push_back("KISTRON_INSTANCES=" + instances);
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

// A name's file that others could open, made so by hand or by an older
// version: a descriptor opened then holds nothing once the name is taken,
// because the file is replaced, private, rather than narrowed. One that such
// a descriptor already holds locked is left to it, and the next number taken.
TEST_F(InstanceTest, ANameFileOthersCouldOpenIsReplacedNotNarrowed) {
    char path[4300];
    ASSERT_TRUE(instance_lock_path(instance(0).c_str(), path, sizeof path));
    { std::ofstream(std::string(path)); }
    ASSERT_EQ(chmod(path, 0644), 0);
    struct stat wide;
    ASSERT_EQ(stat(path, &wide), 0);
    int opened_then = open(path, O_RDONLY | O_CLOEXEC);
    ASSERT_GE(opened_then, 0);
    EXPECT_TRUE(take_instance_name(instance(0).c_str()));
    struct stat now;
    ASSERT_EQ(stat(path, &now), 0);
    EXPECT_NE(now.st_ino, wide.st_ino);
    EXPECT_EQ(now.st_mode & 0777, 0600u);
    EXPECT_TRUE(lock_held(path)) << "the fresh file is the one held";
    EXPECT_FALSE(take_instance_name(instance(0).c_str()));
    close(opened_then);

    ASSERT_TRUE(instance_lock_path(instance(1).c_str(), path, sizeof path));
    { std::ofstream(std::string(path)); }
    ASSERT_EQ(chmod(path, 0644), 0);
    int holder = open(path, O_RDONLY | O_CLOEXEC);
    ASSERT_EQ(flock(holder, LOCK_EX | LOCK_NB), 0);
    EXPECT_FALSE(take_instance_name(instance(1).c_str()));
    EXPECT_TRUE(take_instance_name(instance(2).c_str()));
    close(holder);
}

// A runtime directory others can change, a planted link or one that has
// gone is not used, nor is an unset one: the names go beside the door's data
// in the working directory instead.
TEST_F(InstanceTest, ARuntimeDirectoryOthersCanChangeIsRefused) {
    std::string open_dir = dir + "/open";
    ASSERT_EQ(mkdir(open_dir.c_str(), 0700), 0);
    ASSERT_EQ(chmod(open_dir.c_str(), 0777), 0);
    std::string link = dir + "/link";
    ASSERT_EQ(symlink(dir.c_str(), link.c_str()), 0);
    std::string door = dir + "/door";
    ASSERT_EQ(mkdir(door.c_str(), 0755), 0);
    char home[4096];
    ASSERT_NE(getcwd(home, sizeof home), nullptr);
    ASSERT_EQ(chdir(door.c_str()), 0);
    for (const std::string& bad : {open_dir, link, dir + "/missing", std::string()}) {
        if (bad.empty())
            unsetenv("XDG_RUNTIME_DIR");
        else
            setenv("XDG_RUNTIME_DIR", bad.c_str(), 1);
        char path[4300];
        EXPECT_TRUE(instance_lock_path(instance(0).c_str(), path, sizeof path)) << bad;
        EXPECT_EQ(std::string(path), door + "/kistron-SEM.KISTRN0.lock") << bad;
    }
    // A door directory that others may write is no place for the names.
    ASSERT_EQ(chmod(door.c_str(), 0777), 0);
    char path[4300];
    EXPECT_FALSE(instance_lock_path(instance(0).c_str(), path, sizeof path));
    EXPECT_NE(std::string(instance_directory_problem()).find(door), std::string::npos)
        << instance_directory_problem();
    ASSERT_EQ(chdir(home), 0);
    setenv("XDG_RUNTIME_DIR", dir.c_str(), 1);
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

// The door's user and another local user, as the test can make them.
constexpr int kDoorUser = 47911;
constexpr int kOtherUser = 47912;

// Without a runtime directory, another local user who made the folder that
// per-user names used to go to, /tmp/kistron-<uid>, before the door did
// cannot turn the door away: the names stand in the door directory, where
// only the door's user creates files, and no one else can read them.
TEST_F(InstanceTest, AnotherUserCannotTakeTheNamesFirst) {
    if (!can_switch_users()) GTEST_SKIP() << "needs root to run as two users";
    std::string taken = "/tmp/kistron-" + std::to_string(kDoorUser);
    ASSERT_TRUE(mkdir(taken.c_str(), 0700) == 0 || errno == EEXIST);
    ASSERT_EQ(chown(taken.c_str(), kOtherUser, kOtherUser), 0);
    std::string door = dir + "/door";
    ASSERT_EQ(mkdir(door.c_str(), 0755), 0);
    ASSERT_EQ(chown(door.c_str(), kDoorUser, kDoorUser), 0);
    ASSERT_EQ(chmod(dir.c_str(), 0755), 0);
    std::string lock = door + "/kistron-SEM.KISTRN0.lock";

    // The door for a caller on loopback TCP, on the short-time path: it
    // takes its number and waits for one key.
    int line = -1, caller = -1;
    ASSERT_TRUE(tcp_pair(line, caller));
    SpawnOptions options;
    options.args = {program_for_other_users(), "-p" + std::to_string(line), "-nTester", "-r1"};
    options.env = {"XDG_RUNTIME_DIR"};
    options.cwd = door;
    options.user = kDoorUser;
    options.inherit_fds = {line};
    pid_t copy = spawn_process(options);
    close(line);
    EXPECT_NE(read_until(caller, "Leertaste", 10000).find("Leertaste"), std::string::npos);
    EXPECT_TRUE(becomes_held([&] { return lock_held(lock); }))
        << "the copy holds number 0 in the door directory";
    struct stat st;
    ASSERT_EQ(stat(lock.c_str(), &st), 0);
    EXPECT_EQ(st.st_uid, static_cast<uid_t>(kDoorUser));
    EXPECT_EQ(st.st_mode & 007, 0u) << "others cannot open it to hold its lock";
    // A key that comes while the door drops type-ahead at its start is lost,
    // as it should be: the caller presses again.
    int code = -1;
    for (int i = 0; i < 100 && code < 0; ++i) {
        (void)write_all(caller, " ");
        code = wait_exit(copy, 100);
    }
    EXPECT_EQ(code, 0) << "the copy plays instead of ending with 100";
    close(caller);
    rmdir(taken.c_str());
}

// A door directory that cannot hold the names (others may write it, or the
// door's user may not) ends the copy with 100, and standard error names the
// folder, the cause and what to mend.
TEST_F(InstanceTest, ADoorDirectoryThatCannotHoldTheNamesIsNamedOnStandardError) {
    const struct {
        const char* name;
        mode_t mode;
        int user;  // -1: the test's own
        std::string says;
    } cases[] = {
        {"others may write it", 0777, -1, ": others may write this door directory"},
        {"the door's user may not write it", 0555, kDoorUser,
         ": the door's user (uid " + std::to_string(kDoorUser) +
             ") may not write this door directory (Permission denied); give it write permission"},
    };
    ASSERT_EQ(chmod(dir.c_str(), 0755), 0);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.user >= 0 && !can_switch_users()) continue;
        std::string door = dir + "/door";
        ASSERT_EQ(mkdir(door.c_str(), 0755), 0);
        ASSERT_EQ(chmod(door.c_str(), c.mode), 0);
        int err[2], keys[2];
        ASSERT_EQ(pipe2(err, O_CLOEXEC), 0);
        ASSERT_EQ(pipe2(keys, O_CLOEXEC), 0);  // held open: the console never ends
        SpawnOptions options;
        options.args = {c.user >= 0 ? program_for_other_users() : KISTRON_BIN, "-r1"};
        options.env = {"XDG_RUNTIME_DIR"};
        options.cwd = door;
        options.user = c.user;
        options.stdin_fd = keys[0];
        options.stderr_fd = err[1];
        pid_t pid = spawn_process(options);
        close(err[1]);
        close(keys[0]);
        std::string printed = read_until(err[0], "", 10000);
        close(err[0]);
        EXPECT_EQ(wait_exit(pid, 10000), 100);
        close(keys[1]);
        EXPECT_NE(printed.find("no instance number can be kept (exit code 100): " + door + c.says),
                  std::string::npos)
            << printed;
        EXPECT_NE(printed.find("or set XDG_RUNTIME_DIR to a directory of the door's user"),
                  std::string::npos)
            << printed;
        ASSERT_EQ(rmdir(door.c_str()), 0);
    }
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

// A door server sets how many copies may run: with 150, the copy after the
// first hundred plays, and the 151st ends with 100.
TEST_F(InstanceTest, TheSysopMayAllowMoreCopies) {
    for (int n = 0; n < 100; ++n) ASSERT_TRUE(take_instance_name(instance(n).c_str())) << n;
    PtyProcess copy = start_copy("150");
    EXPECT_TRUE(becomes_held(100)) << "the copy takes number 100";
    EXPECT_EQ(press_until_exit(copy, " ", 10000), 0);
    close_pty(copy);
    for (int n = 100; n < 150; ++n) ASSERT_TRUE(take_instance_name(instance(n).c_str())) << n;
    PtyProcess last = start_copy("150");
    EXPECT_EQ(wait_pty_exit(last, 10000), 100);
    close_pty(last);
}

// The setting as the sysop writes it; what is not a count of copies gets
// the hundred (and a line on standard error).
TEST(InstanceSetting, IsReadAsACountOfCopies) {
    const struct {
        const char* value;  // nullptr: unset
        int32_t count;
    } cases[] = {
        {nullptr, 100}, {"100", 100}, {"1000", 1000}, {"1", 1}, {"100000", 100000},
        {"0", 100},     {"-5", 100},  {"", 100},      {"1k", 100}, {"100001", 100},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value ? c.value : "unset");
        if (c.value)
            setenv("KISTRON_INSTANCES", c.value, 1);
        else
            unsetenv("KISTRON_INSTANCES");
        EXPECT_EQ(instance_count(), c.count);
    }
    unsetenv("KISTRON_INSTANCES");
}

}  // namespace
