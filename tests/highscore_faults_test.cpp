// The highscore store under faults of the file system: the file operations
// go through file_ops, and tests/support/file_faults fails the n-th call of
// one of them. Whatever fails, the list on disk is the old one whole or the
// new one whole, and a save that did not write its list says so.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "highscore/highscore.h"
#include "run/run_state.h"
#include "support/fresh_run.h"
#include "support/file_faults.h"
#include "support/temp_dir.h"

namespace {

const char kOld[] = "Anna,5,900\r\nBert,7,2000\r\nZed,2,300\r\n";
const char kNew[] = "Zed,8,400\r\nBert,7,2000\r\nAnna,5,900\r\n";

std::string read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

// Each case in a fresh folder holding the old list, with Zed loaded from it
// and a solved level 8 in the table, ready to be saved.
class HighscoreFaults : public ::testing::Test {
protected:
    void SetUp() override {
        start_fresh_run("Zed");
        std::ofstream("kistron.scr", std::ios::binary) << kOld;
        ASSERT_EQ(load_highscores(), 1);
        HighscoreEntry& own = highscores.entries[highscores.player_index];
        own.level = 8;
        own.steps = 400;
        rank_table();
        before = highscores;
    }

    // The run's table as it was before the save.
    bool table_unchanged() const { return std::memcmp(&highscores, &before, sizeof before) == 0; }

    CurrentTempDir dir;
    HighscoreTable before;
};

// The faults a disk and a file system really have, each at the call where
// it hurts most: the list stays the old one, no new file is left beside it,
// the save reports failure (the game then tells the player and ends with
// 7) and the run's table is as it was.
TEST_F(HighscoreFaults, EachFaultKeepsTheOldListAndFails) {
    const struct {
        const char* what;
        FileFault fault;
    } cases[] = {
        {"a short write, then the disk is full", {FileOp::write, 1, ENOSPC, true}},
        {"fsync of the new list fails", {FileOp::fsync, 1, EIO, false}},
        // The first close is that of the list read inside the lock.
        {"closing the new list fails", {FileOp::close, 2, EIO, false}},
        {"the rename is refused", {FileOp::rename, 1, EACCES, false}},
        {"the lock is refused", {FileOp::lock, 1, ENOLCK, false}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::ofstream("kistron.scr", std::ios::binary) << kOld;
        highscores = before;
        {
            FileFaults faults(c.fault);
            EXPECT_EQ(save_highscores(), 0);
            EXPECT_TRUE(faults.struck());
        }
        EXPECT_EQ(read_file("kistron.scr"), kOld);
        EXPECT_FALSE(std::filesystem::exists("kistron.scr.new"));
        EXPECT_TRUE(table_unchanged());
        // Nothing is left held or half done: the next save goes through.
        EXPECT_EQ(save_highscores(), 1);
        EXPECT_EQ(read_file("kistron.scr"), kNew);
    }
}

// Every call of every operation that a save makes, failed in turn: the
// list is the old one whole and the save reports failure, or the list is
// the new one whole and the save reports success (a failure after the
// rename, such as the folder's fsync, cannot take the new list back).
TEST_F(HighscoreFaults, AnyFailedCallLeavesOneWholeListAndAnHonestResult) {
    int calls[kFileOpCount];
    // Every save begins alike, with no lock file yet, so it makes the same calls.
    std::filesystem::remove("kistron.scr.lock");
    {
        FileFaults counting;
        ASSERT_EQ(save_highscores(), 1);
        for (std::size_t op = 0; op < kFileOpCount; ++op) calls[op] = counting.calls(static_cast<FileOp>(op));
    }
    ASSERT_GT(calls[static_cast<std::size_t>(FileOp::write)], 0);
    for (std::size_t op = 0; op < kFileOpCount; ++op) {
        for (int n = 1; n <= calls[op]; ++n) {
            SCOPED_TRACE("call " + std::to_string(n) + " of operation " + std::to_string(op));
            std::ofstream("kistron.scr", std::ios::binary) << kOld;
            std::filesystem::remove("kistron.scr.new");
            std::filesystem::remove("kistron.scr.lock");
            highscores = before;
            int16_t saved;
            {
                FileFaults faults({static_cast<FileOp>(op), n, EIO, false});
                saved = save_highscores();
                EXPECT_TRUE(faults.struck());
            }
            std::string list = read_file("kistron.scr");
            if (saved == 1) {
                EXPECT_EQ(list, kNew);
            } else {
                EXPECT_EQ(list, kOld);
                EXPECT_TRUE(table_unchanged());
            }
            EXPECT_FALSE(std::filesystem::exists("kistron.scr.new"));
        }
    }
}

}  // namespace
