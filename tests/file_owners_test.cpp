// Who can open what the door and its tools write: a new list is never
// readable by more than the list is, not even for a moment; a lock file that
// was ever too wide is replaced, so an old descriptor of it freezes nothing;
// and a run as root leaves every file it makes to the door directory's owner.
// The other users are real ones (children switched to unused user ids), so
// these tests need root.

#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "highscore/highscore.h"
#include "support/door_session.h"
#include "support/fresh_run.h"
#include "support/lock_holder.h"
#include "support/subprocess.h"
#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;

constexpr int kDoorUser = 47931;  // owns the door directory
constexpr int kOutsider = 47932;  // another local user
const std::string kScores = KISTRON_BUILD_DIR "/kistron-scores";
const std::string kImporter = KISTRON_BUILD_DIR "/kistron-import";

struct stat status_of(const std::string& path) {
    struct stat st = {};
    if (lstat(path.c_str(), &st) != 0) st.st_ino = 0;
    return st;
}

// A child that becomes `user` and then runs `work`, whose result is its exit code.
template <typename Work>
pid_t as_user(int user, Work work) {
    pid_t pid = fork();
    if (pid == 0) {
        if (setgroups(0, nullptr) != 0 || setgid(static_cast<gid_t>(user)) != 0 ||
            setuid(static_cast<uid_t>(user)) != 0)
            _exit(120);
        _exit(work());
    }
    return pid;
}

// kistron-scores in `cwd`, run to its end.
CapturedRun scores_tool(const std::string& cwd, const std::vector<std::string>& args) {
    SpawnOptions options;
    options.args = {kScores};
    options.args.insert(options.args.end(), args.begin(), args.end());
    options.cwd = cwd;
    return run_captured(options, 20000);
}

// One level more for the player, saved.
int16_t save_level(int16_t level) {
    highscores.entries[highscores.player_index].level = level;
    return save_highscores();
}

class FileOwners : public ::testing::Test {
protected:
    void SetUp() override {
        if (!can_switch_users()) GTEST_SKIP() << "needs root to be other users";
        start_fresh_run("Zed");
        ASSERT_EQ(chmod(dir.path().c_str(), 0755), 0);
    }
    CurrentTempDir dir;
};

// Another user tries to open the new list all the time the door saves, over
// and over: the list is 0640 (not for others) in a folder others may read,
// with the usual umask. Not one open succeeds, and every save does.
TEST_F(FileOwners, NoOtherUserOpensANewListWhileItIsSaved) {
    constexpr int kSaves = 300;
    umask(022);
    std::ofstream("kistron.scr") << "Anna,5,900\r\n";
    ASSERT_EQ(chmod("kistron.scr", 0640), 0);
    ASSERT_EQ(load_highscores(), 1);
    int report[2];
    ASSERT_EQ(pipe(report), 0);
    int stop[2];
    ASSERT_EQ(pipe(stop), 0);
    fcntl(stop[0], F_SETFL, O_NONBLOCK);
    pid_t racer = as_user(kOutsider, [&] {
        close(report[0]);
        close(stop[1]);
        long opened = 0, tries = 0;
        char c;
        while (read(stop[0], &c, 1) < 0) {
            for (const char* name : {"kistron.scr.new", "kistron.scr", "kistron.scr.lock"}) {
                int fd = open(name, O_RDONLY);
                ++tries;
                if (fd >= 0) {
                    ++opened;
                    close(fd);
                }
            }
        }
        long figures[2] = {opened, tries};
        return write(report[1], figures, sizeof figures) == sizeof figures ? 0 : 1;
    });
    ASSERT_GT(racer, 0);
    close(report[1]);
    close(stop[0]);
    int saved = 0;
    for (int i = 1; i <= kSaves; ++i) saved += save_level(static_cast<int16_t>(i));
    close(stop[1]);
    long figures[2] = {-1, 0};
    EXPECT_EQ(read(report[0], figures, sizeof figures), static_cast<ssize_t>(sizeof figures));
    close(report[0]);
    EXPECT_EQ(wait_exit(racer, 10000), 0);
    EXPECT_EQ(saved, kSaves);
    EXPECT_EQ(figures[0], 0) << "opened in " << figures[1] << " tries";
    EXPECT_GT(figures[1], kSaves) << "the racer tried while the door saved";
    EXPECT_EQ(status_of("kistron.scr").st_mode & 0777, 0640u);
}

// A sysop widens the lock file for a while; another user opens it then and
// keeps a read lock on that descriptor for good. Whether or not the mode is
// narrowed again by hand, the next saves replace the file, so none waits for
// that lock: no level is lost, and the tool's changes go through as well.
TEST_F(FileOwners, AnOldDescriptorOfAOnceWideLockFileFreezesNoSave) {
    for (bool narrowed_by_hand : {false, true}) {
        SCOPED_TRACE(narrowed_by_hand ? "narrowed again by hand" : "left wide");
        std::ofstream("kistron.scr") << "Anna,5,900\r\n";
        ASSERT_EQ(chmod("kistron.scr", 0600), 0);
        start_fresh_run("Zed");
        ASSERT_EQ(load_highscores(), 1);
        ASSERT_EQ(save_level(1), 1);
        // Made by the door a while ago, widened by hand now.
        fs::last_write_time("kistron.scr.lock",
                            fs::file_time_type::clock::now() - std::chrono::hours(1));
        ASSERT_EQ(chmod("kistron.scr.lock", 0644), 0);
        ino_t widened = status_of("kistron.scr.lock").st_ino;
        pid_t holder = hold_lock(dir.path() + "/kistron.scr.lock", kOutsider, kOutsider);
        ASSERT_GT(holder, 0) << "the outsider could open the widened file";
        if (narrowed_by_hand) {
            ASSERT_EQ(chmod("kistron.scr.lock", 0600), 0);
        }
        int saved = 0;
        for (int16_t level = 2; level <= 6; ++level) saved += save_level(level);
        EXPECT_EQ(saved, 5);
        struct stat lock = status_of("kistron.scr.lock");
        EXPECT_NE(lock.st_ino, widened) << "a fresh lock file";
        EXPECT_EQ(lock.st_mode & 0777, 0600u);
        CapturedRun renamed = scores_tool(dir.path(), {"rename", "Anna", "Ann"});
        EXPECT_EQ(renamed.code, 0) << renamed.err;
        std::ifstream list("kistron.scr");
        std::string bytes((std::istreambuf_iterator<char>(list)), std::istreambuf_iterator<char>());
        EXPECT_EQ(bytes, "Zed,6,0\r\nAnn,5,900\r\n");
        kill_process(holder);
        unlink("kistron.scr.lock");
    }
}

// The game, kistron-scores and kistron-import, each run once as root in a
// door directory of the door's user: the list, the lock file, the instance
// number's file, a bulletin and an imported level set all belong to that user afterwards, with their modes, and
// the door's user saves again as before.
TEST(FileOwnersRoot, ARootRunLeavesTheDoorDirectoryToItsOwner) {
    if (!can_switch_users()) GTEST_SKIP() << "needs root";
    GameDir dir({kOnePushLevel, kCorridorLevel});
    dir.write_scores("Anna,5,900\r\n");
    for (const auto& entry : fs::recursive_directory_iterator(dir.path))
        ASSERT_EQ(lchown(entry.path().c_str(), kDoorUser, kDoorUser), 0);
    ASSERT_EQ(chown(dir.path.c_str(), kDoorUser, kDoorUser), 0);
    ASSERT_EQ(chmod(dir.path.c_str(), 0750), 0);
    ASSERT_EQ(chmod((dir.path + "/kistron.scr").c_str(), 0640), 0);
    {
        DoorSession door(dir, {"-nRoot"}, false, {"XDG_RUNTIME_DIR"});
        ASSERT_TRUE(door.wait_for("Weitermachen"));
        ASSERT_TRUE(door.press("1", "Ebene:   1"));
        ASSERT_TRUE(door.press("\x1b[C", "Gratulation !!"));
        door.hang_up();
        EXPECT_EQ(door.wait_exit_code(), 2) << door.sysop_log();
    }
    CapturedRun bulletin = scores_tool(dir.path, {"bulletin", "--text", "kistron.asc"});
    EXPECT_EQ(bulletin.code, 0) << bulletin.err;
    SpawnOptions import;
    import.args = {kImporter, KISTRON_TEST_DIR "/fixtures/import/mixed.sok", "screens.new"};
    import.cwd = dir.path;
    CapturedRun imported = run_captured(import, 60000);
    EXPECT_EQ(imported.code, 0) << imported.err;
    const struct {
        const char* name;
        mode_t mode;
    } made[] = {
        {"kistron.scr", 0640},
        {"kistron.scr.lock", 0600},
        {"kistron-SEM.KISTRN0.lock", 0600},
        {"kistron.asc", 0644},
        {"screens.new", 0755},
        {"screens.new/screen.1", 0644},
        {"screens.new/credits.txt", 0644},
    };
    for (const auto& file : made) {
        SCOPED_TRACE(file.name);
        struct stat st = status_of(dir.path + "/" + file.name);
        ASSERT_NE(st.st_ino, 0u) << "made";
        EXPECT_EQ(st.st_uid, static_cast<uid_t>(kDoorUser));
        EXPECT_EQ(st.st_gid, static_cast<gid_t>(kDoorUser));
        EXPECT_EQ(st.st_mode & 0777, file.mode);
    }
    EXPECT_NE(dir.scores().find("Root,1,"), std::string::npos) << dir.scores();
    pid_t owner = as_user(kDoorUser, [&] {
        if (chdir(dir.path.c_str()) != 0) return 1;
        start_fresh_run("Owner");
        if (load_highscores() != 1) return 2;
        return save_level(3) == 1 ? 0 : 3;
    });
    EXPECT_EQ(wait_exit(owner, 20000), 0);
    EXPECT_NE(dir.scores().find("Owner,3,0"), std::string::npos) << dir.scores();
}

}  // namespace
