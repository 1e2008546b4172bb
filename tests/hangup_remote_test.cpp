// Hang-ups at the worst moments, over loopback TCP: right after the push that
// solves a level (the level must be kept, however the run ends), and while a
// screen is being sent (one end wins: the console text and the exit code
// belong to the same end).

#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <random>
#include <string>

#include "support/door_session.h"

namespace {

const std::string kRight = "\x1b[C";

long long now_ms() {
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

// Waits until the process has the file at `path` open; false after 30 s.
bool comes_to_open(pid_t pid, const std::string& path) {
    namespace fs = std::filesystem;
    std::error_code error;
    const fs::path file = fs::weakly_canonical(path, error);
    const fs::path fds = "/proc/" + std::to_string(pid) + "/fd";
    for (long long deadline = now_ms() + 30000; now_ms() < deadline; usleep(1000))
        for (const auto& fd : fs::directory_iterator(fds, error))
            if (fs::read_symlink(fd.path(), error) == file) return true;
    return false;
}

// Everything the door wrote to its local console, once it has ended.
std::string drain_pipe(int fd) { return read_until(fd, "", 2000); }

// The push that solves the level reaches the door; the caller hangs up 0 to
// 10 ms later, while the door draws the push (the line is found gone, exit
// 1), waits for a key (the reader finds it gone, exit 2) or saves. In every
// trial the level is in the file.
TEST(HangUpRemote, AHangUpRightAfterTheSolvingPushKeepsTheLevel) {
    constexpr int kTrials = 100;
    std::mt19937 random(20261224);
    int lost = 0, by_code[3] = {0, 0, 0};
    long long slowest = 0;
    for (int trial = 0; trial < kTrials; ++trial) {
        SCOPED_TRACE("trial " + std::to_string(trial));
        GameDir dir({kOnePushLevel, kCorridorLevel});
        dir.write_scores("Anna,5,900\r\n");
        DoorSession door(dir, {"-nTester"});
        ASSERT_TRUE(door.wait_for("Weitermachen"));
        ASSERT_TRUE(door.press("1", "Ebene:   1"));
        // The whole game screen is drawn and the door waits for the push.
        door.drain(100);
        door.send(kRight);
        usleep(std::uniform_int_distribution<useconds_t>(0, 10000)(random));
        door.hang_up();
        long long hung_up = now_ms();
        int code = door.wait_exit_code(10000);
        slowest = std::max(slowest, now_ms() - hung_up);
        EXPECT_TRUE(code == 1 || code == 2) << code;
        if (code == 1 || code == 2) ++by_code[code];
        std::string scores = dir.scores();
        bool kept = scores == "Anna,5,900\r\nTester,1,0\r\n";
        EXPECT_TRUE(kept) << scores << " exit " << code;
        if (!kept) ++lost;
    }
    std::printf("hang-up trials: %d, exit 1: %d, exit 2: %d, slowest exit %lld ms, levels lost: %d\n",
                kTrials, by_code[1], by_code[2], slowest, lost);
}

// The caller hangs up while a whole screen (the instructions) is on its way.
// Whichever end begins first, the lost line seen while writing (error screen
// for 1 on the console, exit 1) or the reader's hang-up (nothing on the
// console, exit 2), is the whole end: never the error screen with exit 2.
TEST(HangUpRemote, OneEndWins) {
    constexpr int kTrials = 40;
    std::mt19937 random(20261225);
    for (int trial = 0; trial < kTrials; ++trial) {
        SCOPED_TRACE("trial " + std::to_string(trial));
        GameDir dir({kCorridorLevel});
        dir.write_scores("");
        int console[2];
        ASSERT_EQ(pipe2(console, O_CLOEXEC), 0);
        DoorSession door(dir, {"-nTester"}, false, {}, console[1]);
        close(console[1]);
        ASSERT_TRUE(door.wait_for("Weitermachen"));
        door.send("i");
        usleep(std::uniform_int_distribution<useconds_t>(0, 3000)(random));
        door.hang_up();
        int code = door.wait_exit_code(10000);
        std::string printed = drain_pipe(console[0]);
        close(console[0]);
        bool error_screen = printed.find("FEHLER:") != std::string::npos;
        EXPECT_TRUE(code == 1 || code == 2) << code;
        EXPECT_EQ(error_screen, code == 1) << "exit " << code;
        if (code == 1) {
            EXPECT_NE(printed.find("Carrier"), std::string::npos);
        }
    }
}

// SIGTERM, as a board sends when the caller drops, in the middle of a save
// that waits for another node's lock: the end waits for the save, which gets
// the lock when the node lets go, and the level is kept.
TEST(HangUpRemote, ASignalDuringASaveLetsTheSaveFinish) {
    GameDir dir({kOnePushLevel, kCorridorLevel});
    dir.write_scores("Anna,5,900\r\n");
    DoorSession door(dir, {"-nTester"});
    ASSERT_TRUE(door.wait_for("Weitermachen"));
    ASSERT_TRUE(door.press("1", "Ebene:   1"));

    // Another node takes the lock now and holds it until told.
    int release[2], held[2];
    ASSERT_EQ(pipe2(release, O_CLOEXEC), 0);
    ASSERT_EQ(pipe2(held, O_CLOEXEC), 0);
    pid_t node = fork();
    if (node == 0) {
        for (int fd = 3; fd < 1024; ++fd)
            if (fd != held[1] && fd != release[0]) close(fd);
        int fd = open((dir.path + "/kistron.scr.lock").c_str(), O_RDWR | O_CREAT, 0600);
        struct flock lock = {};
        lock.l_type = F_WRLCK;
        if (fd < 0 || fcntl(fd, F_OFD_SETLK, &lock) != 0) _exit(1);
        if (write(held[1], "h", 1) != 1) _exit(1);
        char c;
        if (read(release[0], &c, 1) < 0) _exit(1);
        _exit(0);
    }
    close(release[0]);
    close(held[1]);
    char c;
    ASSERT_EQ(read(held[0], &c, 1), 1);

    door.send(kRight);
    // The save opens the lock file and waits for the lock.
    ASSERT_TRUE(comes_to_open(door.pid, dir.path + "/kistron.scr.lock"));
    kill(door.pid, SIGTERM);
    usleep(200000);
    EXPECT_EQ(wait_exit(door.pid, 0), -1) << "the save in progress holds the end";
    ASSERT_EQ(write(release[1], "r", 1), 1);
    EXPECT_EQ(door.wait_exit_code(5000), 2);
    EXPECT_EQ(dir.scores(), "Anna,5,900\r\nTester,1,0\r\n");
    close(release[1]);
    close(held[0]);
    EXPECT_EQ(wait_exit(node, 5000), 0);
}

}  // namespace
