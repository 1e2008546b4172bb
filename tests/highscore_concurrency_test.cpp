// Several processes on one list, as the nodes of a board run the door.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "highscore/highscore.h"
#include "run/run_state.h"
#include "support/fresh_run.h"
#include "support/list_lines.h"
#include "support/temp_dir.h"

namespace {

std::string read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

int wait_exit(pid_t child) {
    int status = 0;
    waitpid(child, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status)
                             : 100 + (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
}

// Whether one of the children has not ended yet; none is reaped.
bool any_running(const std::vector<pid_t>& children) {
    for (pid_t child : children) {
        siginfo_t info = {};
        if (waitid(P_PID, static_cast<id_t>(child), &info, WEXITED | WNOHANG | WNOWAIT) == 0 &&
            info.si_pid == 0)
            return true;
    }
    return false;
}

class HighscoreNodes : public ::testing::Test {
protected:
    CurrentTempDir dir_;
};

// A child saves a big list over and over; it is killed at random moments.
// What is left is always the old list byte for byte or a whole new one.
TEST_F(HighscoreNodes, SaveKilledAtAnyMomentLeavesAWholeList) {
    std::string old;
    std::set<std::string> names;
    for (int i = 0; i < 198; ++i) {
        char line[100];
        std::snprintf(line, sizeof line, "Caller-%03d-%.58s,%d,%d\r\n", i,
                      "..........................................................", i % 40, i * 7);
        old += line;
        names.insert(std::string(line, std::strchr(line, ',')));
    }
    std::ofstream("kistron.scr", std::ios::binary) << old;
    names.insert("Runner");

    unsigned seed = std::random_device{}();
    std::mt19937 random(seed);
    SCOPED_TRACE("seed " + std::to_string(seed));
    int whole_new = 0;
    for (int round = 0; round < 40; ++round) {
        pid_t child = fork();
        if (child == 0) {
            set_player("Runner");
            for (int32_t n = 1;; ++n) {
                if (load_highscores() != 1) _exit(2);
                highscores.entries[highscores.player_index].level = static_cast<int16_t>(n % 60);
                highscores.entries[highscores.player_index].steps = n;
                rank_table();
                if (save_highscores() != 1) _exit(3);
            }
        }
        usleep(std::uniform_int_distribution<useconds_t>(0, 20000)(random));
        kill(child, SIGKILL);
        ASSERT_EQ(wait_exit(child), 100 + SIGKILL);

        std::string now = read_file("kistron.scr");
        if (now == old) continue;
        std::vector<ListLine> lines;
        ASSERT_TRUE(split_list(now, &lines)) << "round " << round << ": a broken list";
        std::set<std::string> found;
        for (const auto& line : lines) found.insert(line.name);
        ASSERT_EQ(lines.size(), 199u) << "round " << round;
        ASSERT_EQ(found, names) << "round " << round;
        ++whole_new;
    }
    EXPECT_GT(whole_new, 0) << "no save ever finished";

    // A save after all that still works and cleans up after itself.
    pid_t child = fork();
    if (child == 0) {
        set_player("Runner");
        _exit(load_highscores() == 1 && save_highscores() == 1 ? 0 : 1);
    }
    EXPECT_EQ(wait_exit(child), 0);
    EXPECT_FALSE(std::filesystem::exists("kistron.scr.new"));
}

// Eight nodes, each with its own player, solve level after level and save
// each time; the odd ones finish the game and rename their entry at the end.
// Also while a sysop widens the lock file again and again, so that the
// nodes keep replacing it under each other's saves.
TEST_F(HighscoreNodes, NodesSavingAtOnceLoseNoEntry) {
    for (bool widened : {false, true}) {
        SCOPED_TRACE(widened ? "the lock file widened again and again" : "a sound lock file");
        constexpr int kNodes = 8, kRounds = 30;
        std::filesystem::remove("kistron.scr.lock");
        std::ofstream("kistron.scr", std::ios::binary) << "Old1,40,5\r\nOld2,3,50\r\nOld3,0,0\r\n";
        int start[2];
        ASSERT_EQ(pipe(start), 0);
        std::vector<pid_t> children;
        for (int node = 0; node < kNodes; ++node) {
            pid_t child = fork();
            if (child == 0) {
                close(start[1]);
                char go;
                if (read(start[0], &go, 1) != 0) _exit(9);
                std::string name = "Node" + std::to_string(node);
                set_player(name);
                if (load_highscores() != 1) _exit(2);
                for (int round = 1; round <= kRounds; ++round) {
                    HighscoreEntry& own = highscores.entries[highscores.player_index];
                    own.level = static_cast<int16_t>(round);
                    own.steps = node * 1000 + round;
                    this_run.level = static_cast<int16_t>(round + 1);
                    rank_table();
                    if (save_highscores() != 1) _exit(3);
                    const HighscoreEntry& after = highscores.entries[highscores.player_index];
                    if (name != after.name || after.level != round) _exit(4);
                }
                if (node % 2 == 1) {
                    mark_player_finished();
                    if (save_highscores() != 1) _exit(5);
                }
                _exit(0);
            }
            children.push_back(child);
        }
        close(start[0]);
        close(start[1]);
        int renewals = 0;
        if (widened) {
            ino_t last = 0;
            while (any_running(children)) {
                struct stat lock;
                if (stat("kistron.scr.lock", &lock) == 0 && lock.st_ino != last) {
                    last = lock.st_ino;
                    ++renewals;
                    chmod("kistron.scr.lock", 0666);
                }
                usleep(20000);
            }
        }
        for (pid_t child : children) EXPECT_EQ(wait_exit(child), 0);
        if (widened) {
            EXPECT_GT(renewals, 1);
        }

        std::vector<ListLine> lines;
        ASSERT_TRUE(split_list(read_file("kistron.scr"), &lines));
        std::map<std::string, int> seen;
        for (const auto& line : lines) {
            ++seen[line.name];
            if (line.name.find("Node") != std::string::npos) {
                EXPECT_EQ(line.level, kRounds) << line.name;
                EXPECT_EQ(line.steps % 1000, kRounds) << line.name;
            }
        }
        std::map<std::string, int> want = {{"Old1", 1}, {"Old2", 1}, {"Old3", 1}};
        for (int node = 0; node < kNodes; ++node) {
            want[(node % 2 ? " !! Node" : "Node") + std::to_string(node)] = 1;
        }
        EXPECT_EQ(seen, want);
    }
}

}  // namespace
