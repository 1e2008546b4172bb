// The lock beside the highscore list cannot be used to freeze the saves: it
// is open to exactly those who may use the list, it is never reached through
// a symbolic link, a save waits for it a few seconds at most and then fails
// as a full disk does, and a caller who hangs up during that wait is let go
// at once.

#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>

#include "highscore/highscore.h"
#include "platform/file_ops.h"
#include "run/run_state.h"
#include "support/fresh_run.h"
#include "support/door_session.h"
#include "support/lock_holder.h"
#include "support/subprocess.h"
#include "support/temp_dir.h"

namespace {

const std::string kRight = "\x1b[C";
// A board user who may use the list (in its group) and one who may not.
constexpr int kBoardUser = 47912;
constexpr int kBoardGroup = 47913;
constexpr int kOutsider = 47914;
// How long a save waits for the lock before it fails.
constexpr int kLockWaitMs = 3000;

mode_t mode_of(const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0 ? st.st_mode & 0777 : 01000;
}

// A save in a child of its own, so that a save that waits for ever shows as
// a failure here instead of a hung test. The child's exit code is the
// save's result; its standard error comes back in `err`.
int save_in_child(std::string* err) {
    int pipe_err[2];
    if (pipe2(pipe_err, O_CLOEXEC) != 0) return -1;
    pid_t pid = fork();
    if (pid == 0) {
        dup2(pipe_err[1], STDERR_FILENO);
        if (load_highscores() != 1) _exit(9);
        highscores.entries[highscores.player_index].level = 1;
        _exit(save_highscores());
    }
    close(pipe_err[1]);
    *err = read_until(pipe_err[0], "", 15000);
    close(pipe_err[0]);
    int code = wait_exit(pid, 15000);
    if (code < 0) kill_process(pid);
    return code;
}

class ScoreLock : public ::testing::Test {
protected:
    void SetUp() override {
        start_fresh_run("Zed");
    }
    CurrentTempDir dir;
};

// The lock file is open to those who may write the list, and to no one who
// may only read it; before there is a list, to the door's user and group; a
// lock file made wider before is narrowed. Others cannot open it.
TEST_F(ScoreLock, TheLockFileIsOpenToThoseWhoMayUseTheList) {
    const struct {
        const char* name;
        int list_mode;  // -1: no list
        int lock_before;  // -1: no lock file yet
        mode_t lock_after;
    } cases[] = {
        {"list for the door's user only", 0600, -1, 0600},
        {"list others may read", 0644, -1, 0600},
        {"list the board's group may write", 0664, -1, 0660},
        {"no list yet", -1, -1, 0660},
        {"a lock file others could open", 0660, 0666, 0660},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        unlink("kistron.scr");
        unlink("kistron.scr.lock");
        if (c.list_mode >= 0) {
            std::ofstream("kistron.scr") << "Anna,5,900\r\n";
            ASSERT_EQ(chmod("kistron.scr", static_cast<mode_t>(c.list_mode)), 0);
        }
        if (c.lock_before >= 0) {
            std::ofstream("kistron.scr.lock");
            ASSERT_EQ(chmod("kistron.scr.lock", static_cast<mode_t>(c.lock_before)), 0);
        }
        ASSERT_EQ(load_highscores(), c.list_mode >= 0 ? 1 : 0);
        if (c.list_mode < 0) (void)new_highscore_table();
        EXPECT_EQ(save_highscores(), 1);
        EXPECT_EQ(mode_of("kistron.scr.lock"), c.lock_after);
    }
    if (!can_switch_users()) return;
    // An outsider cannot open it, so cannot hold it.
    ASSERT_EQ(chmod(dir.path().c_str(), 0755), 0);
    EXPECT_EQ(hold_lock(dir.path() + "/kistron.scr.lock", kOutsider, kOutsider), -1);
}

// A symbolic link in place of the lock file, dangling or not, is never
// followed: the save fails with a line that names it, and nothing is
// created or changed through it.
TEST_F(ScoreLock, ALinkInPlaceOfTheLockIsNamedAndNotFollowed) {
    std::ofstream("kistron.scr") << "Anna,5,900\r\n";
    std::ofstream("elsewhere") << "keep";
    for (const char* target : {"missing", "elsewhere"}) {
        SCOPED_TRACE(target);
        unlink("kistron.scr.lock");
        ASSERT_EQ(symlink(target, "kistron.scr.lock"), 0);
        std::string err;
        EXPECT_EQ(save_in_child(&err), 0);
        EXPECT_NE(err.find("kistron.scr.lock is a symbolic link"), std::string::npos) << err;
        EXPECT_EQ(access("missing", F_OK), -1);
        std::ifstream kept("elsewhere");
        std::string bytes((std::istreambuf_iterator<char>(kept)), std::istreambuf_iterator<char>());
        EXPECT_EQ(bytes, "keep");
    }
    std::ifstream list("kistron.scr");
    std::string bytes((std::istreambuf_iterator<char>(list)), std::istreambuf_iterator<char>());
    EXPECT_EQ(bytes, "Anna,5,900\r\n");
}

// A lock held for good (by a board user of the list's group, which may write
// the list, where the test can make one) makes the save fail after the bounded wait, with a line for
// the sysop, instead of waiting for ever; the list stands.
TEST_F(ScoreLock, ALockHeldForGoodFailsTheSaveAfterTheBoundedWait) {
    std::ofstream("kistron.scr") << "Anna,5,900\r\n";
    bool users = can_switch_users();
    if (users) {
        ASSERT_EQ(chmod(dir.path().c_str(), 0755), 0);
        ASSERT_EQ(chown("kistron.scr", -1, kBoardGroup), 0);
        ASSERT_EQ(chmod("kistron.scr", 0660), 0);
    }
    { std::ofstream("kistron.scr.lock"); }
    ASSERT_EQ(load_highscores(), 1);
    ASSERT_EQ(save_highscores(), 1);  // the lock file now has the list's group and mode
    std::ifstream before("kistron.scr");
    std::string saved((std::istreambuf_iterator<char>(before)), std::istreambuf_iterator<char>());
    pid_t holder = hold_lock(dir.path() + "/kistron.scr.lock", users ? kBoardUser : -1, kBoardGroup);
    ASSERT_GT(holder, 0);
    std::string err;
    EXPECT_EQ(save_in_child(&err), 0);
    EXPECT_NE(err.find("kistron.scr.lock is held by another process"), std::string::npos) << err;
    kill_process(holder);
    std::ifstream list("kistron.scr");
    std::string bytes((std::istreambuf_iterator<char>(list)), std::istreambuf_iterator<char>());
    EXPECT_EQ(bytes, saved);
}

// A refused lock that takes its time, as on a machine so busy that each
// poll of a wait comes late.
FileOps real_ops;
int slow_refusal(int fd, int command, struct flock* range) {
    int result = real_ops.lock(fd, command, range);
    if (result != 0) usleep(25000);
    return result;
}

// A lock file widened by hand, held for good by someone who opened it then,
// on a busy machine: the wait for it uses up the whole time of the save, yet
// the fresh lock file that replaces it is free, and the save goes through.
TEST_F(ScoreLock, ASaveBehindAWideLockFileHeldForGoodGoesThroughOnABusyMachine) {
    std::ofstream("kistron.scr") << "Anna,5,900\r\n";
    ASSERT_EQ(chmod("kistron.scr", 0600), 0);
    { std::ofstream("kistron.scr.lock"); }
    ASSERT_EQ(chmod("kistron.scr.lock", 0644), 0);
    pid_t holder = hold_lock(dir.path() + "/kistron.scr.lock", -1, -1);
    ASSERT_GT(holder, 0);
    ASSERT_EQ(load_highscores(), 1);
    highscores.entries[highscores.player_index].level = 4;
    real_ops = file_ops;
    file_ops.lock = slow_refusal;
    int saved = save_highscores();
    file_ops = real_ops;
    kill_process(holder);
    EXPECT_EQ(saved, 1);
    EXPECT_EQ(mode_of("kistron.scr.lock"), 0600u);
    std::ifstream list("kistron.scr");
    std::string bytes((std::istreambuf_iterator<char>(list)), std::istreambuf_iterator<char>());
    EXPECT_EQ(bytes, "Anna,5,900\r\nZed,4,0\r\n");
}

// The door with the lock held for good: the solving push's save fails after
// the bounded wait and the player sees the existing notice, then error 7; a
// caller who hangs up during the wait is let go without waiting it out, also when
// keys typed ahead keep the reader from reading on (the wait itself then
// sees the line gone).
TEST(ScoreLockDoor, AHeldLockDelaysTheSaveBoundedlyAndAHangUpEndsAtOnce) {
    const struct {
        const char* name;
        bool hang_up;
        const char* typed_ahead;
    } cases[] = {
        {"no hang-up", false, ""},
        {"hang-up during the wait", true, ""},
        {"hang-up during the wait, keys typed ahead", true, "uu"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        bool hang_up = c.hang_up;
        GameDir dir({kOnePushLevel, kCorridorLevel});
        dir.write_scores("Anna,5,900\r\n");
        DoorSession door(dir, {"-nTester"});
        ASSERT_TRUE(door.wait_for("Weitermachen"));
        ASSERT_TRUE(door.press("1", "Ebene:   1"));
        { std::ofstream(dir.path + "/kistron.scr.lock"); }
        // As the game makes it for this list: a wider one would be replaced.
        ASSERT_EQ(chmod((dir.path + "/kistron.scr.lock").c_str(), 0600), 0);
        pid_t holder = hold_lock(dir.path + "/kistron.scr.lock", -1, -1);
        ASSERT_GT(holder, 0);
        std::size_t before = door.received.size();
        door.send(kRight + c.typed_ahead);
        auto pushed = std::chrono::steady_clock::now();
        if (!hang_up) {
            // The solving push reaches the caller at once; the save's failure
            // follows only when the wait for the lock is over.
            EXPECT_TRUE(door.wait_until([&](const VtermScreen&) { return door.received.size() > before; }));
            EXPECT_EQ(door.received.find("SYSOP ERROR", before), std::string::npos);
        }
        if (hang_up) {
            usleep(500000);
            door.hang_up();
            // A door that missed the hang-up ends only after the whole wait
            // for the lock, which began after the push was sent; one that saw
            // it ends half a second after the hang-up.
            EXPECT_EQ(door.wait_exit_code(30000), 2);
            auto took = std::chrono::steady_clock::now() - pushed;
            EXPECT_LT(took, std::chrono::milliseconds(kLockWaitMs))
                << "ended before the wait for the lock was over";
        } else {
            EXPECT_TRUE(door.wait_for("SYSOP ERROR: Die Highscore-Liste", 30000));
            EXPECT_TRUE(door.wait_for("konnte nicht gesichert werden !!"));
            door.send(" ");
            EXPECT_EQ(door.wait_exit_code(), 7);
        }
        kill_process(holder);
        EXPECT_EQ(dir.scores(), "Anna,5,900\r\n");
    }
}

}  // namespace
