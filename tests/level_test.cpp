#include "puzzle/level.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "puzzle/board.h"
#include "support/temp_dir.h"

namespace {

// The board the level files are read into.
Board board;

// A private directory with a "screens" folder, made the current directory.
class LevelFiles : public ::testing::Test {
protected:
    void SetUp() override { std::filesystem::create_directory(dir_ / "screens"); }
    void write_level(int level, const std::string& bytes) {
        std::string path = (dir_ / "screens" / ("screen." + std::to_string(level))).string();
        FILE* f = std::fopen(path.c_str(), "wb");
        ASSERT_NE(f, nullptr);
        std::fwrite(bytes.data(), 1, bytes.size(), f);
        std::fclose(f);
    }
    CurrentTempDir dir_;
};

// One layer as 20 strings, one per row, trailing floor trimmed.
std::vector<std::string> rows_of(const uint8_t* layer) {
    std::vector<std::string> rows;
    for (int y = 0; y < kBoardSide; ++y) {
        std::string row;
        for (int x = 0; x < kBoardSide; ++x) row += static_cast<char>(layer[cell_index(x, y)]);
        row.erase(row.find_last_not_of(' ') + 1);
        rows.push_back(row);
    }
    return rows;
}

// Expected rows; rows not listed are floor only.
std::vector<std::string> padded(std::vector<std::string> rows) {
    rows.resize(kBoardSide);
    return rows;
}

struct FormatCase {
    const char* name;
    std::string file;
    std::vector<std::string> play, floor;
    int worker_x, worker_y;  // -1: no worker in the file, position unchanged
};

const std::string k19(19, '#');
const std::string k20(20, '#');

const FormatCase kFormatCases[] = {
    {"lf_line_ends",
     "#####\n#@$.#\n#####\n",
     {"#####", "#@$.#", "#####"},
     {"#####", "#  .#", "#####"},
     1,
     1},
    {"crlf_line_ends",
     "#####\r\n#@$.#\r\n#####\r\n",
     {"#####", "#@$.#", "#####"},
     {"#####", "#  .#", "#####"},
     1,
     1},
    {"cell_codes", "#*$.@#", {"#$$.@#"}, {"#. . #"}, 4, 0},
    {"tab_letters_digits_are_floor", "#\tA7~#\n", {"#    #"}, {"#    #"}, -1, -1},
    {"plus_is_the_worker_on_a_goal", "##\n#+$.#\n", {"##", "#@$.#"}, {"##", "#. .#"}, 1, 1},
    // The last worker in column order wins, whether written "@" or "+";
    // every one of them stays a worker on the board.
    {"plus_after_at_in_column_order", "@ \n +\n", {"@", " @"}, {"", " ."}, 1, 1},
    {"at_after_plus_in_column_order", "+ \n @\n", {"@", " @"}, {".", ""}, 1, 1},
    {"stray_cr_is_one_floor_cell", "#\r#\n\r\r\n#\r", {"# #", "", "#"}, {"# #", "", "#"}, -1, -1},
    {"nineteen_characters_fill_one_row", k19 + "\n#\n", {k19, "#"}, {k19, "#"}, -1, -1},
    {"twenty_characters_leave_the_next_row_empty",
     k20 + "\n#\n",
     {k20, "", "#"},
     {k20, "", "#"},
     -1,
     -1},
    {"twenty_characters_without_line_end", k20 + "#\n#", {k20, "#", "#"}, {k20, "#", "#"}, -1, -1},
    {"long_line_wraps_into_the_next_row",
     k20 + "$$$$$\n#\n",
     {k20, "$$$$$", "#"},
     {k20, "", "#"},
     -1,
     -1},
    {"ctrl_z_ends_the_file", "##\n#\x1a@###\n###\n", {"##", "#"}, {"##", "#"}, -1, -1},
    {"crlf_before_ctrl_z", "#\r\x1a@\n", {"#"}, {"#"}, -1, -1},
    {"last_worker_in_column_order",
     "@   @\n @  \n    @\n@",
     {"@   @", " @", "    @", "@"},
     {},
     4,
     2},
};

TEST_F(LevelFiles, FormatTable) {
    for (const auto& c : kFormatCases) {
        SCOPED_TRACE(c.name);
        write_level(3, c.file);
        board = Board{};
        board.worker_x = 7;
        board.worker_y = 9;
        ASSERT_EQ(load_level(3, board), 1);
        EXPECT_EQ(rows_of(board.play), padded(c.play));
        EXPECT_EQ(rows_of(board.floor), padded(c.floor));
        EXPECT_EQ(board.worker_x, c.worker_x < 0 ? 7 : c.worker_x);
        EXPECT_EQ(board.worker_y, c.worker_y < 0 ? 9 : c.worker_y);
    }
}

TEST_F(LevelFiles, RowsBeyondTheTwentiethAreIgnored) {
    std::string file;
    for (int y = 0; y < 20; ++y) file += std::string(1, static_cast<char>('a' + y)) + "#\n";
    file += "$$$$\n@\n";
    write_level(1, file);
    board.worker_x = 5;
    ASSERT_EQ(load_level(1, board), 1);
    std::vector<std::string> walls(20, " #");
    EXPECT_EQ(rows_of(board.play), walls);
    EXPECT_EQ(board.worker_x, 5);

    // Twenty full rows: the wrap ends row 19, nothing after it is read.
    write_level(2, std::string(400, '#') + "@");
    board.worker_x = 5;
    ASSERT_EQ(load_level(2, board), 1);
    EXPECT_EQ(rows_of(board.play), std::vector<std::string>(20, k20));
    EXPECT_EQ(board.worker_x, 5);
}

TEST_F(LevelFiles, EmptyFileGivesFloorAndKeepsTheWorker) {
    write_level(1, "#@#\n");
    ASSERT_EQ(load_level(1, board), 1);
    write_level(2, "");
    ASSERT_EQ(load_level(2, board), 1);
    EXPECT_EQ(rows_of(board.play), padded({}));
    EXPECT_EQ(rows_of(board.floor), padded({}));
    EXPECT_EQ(board.worker_x, 1);
    EXPECT_EQ(board.worker_y, 0);
}

TEST_F(LevelFiles, MissingFileLeavesTheBoardAlone) {
    write_level(1, "####\n#@*#\n####\n");
    ASSERT_EQ(load_level(1, board), 1);
    Board before = board;
    EXPECT_EQ(load_level(2, board), 0);
    EXPECT_EQ(load_level(-1, board), 0);
    EXPECT_EQ(std::memcmp(&before, &board, sizeof board), 0);

    // Without the folder at all.
    std::filesystem::remove_all(dir_ / "screens");
    EXPECT_EQ(load_level(1, board), 0);
    EXPECT_EQ(std::memcmp(&before, &board, sizeof board), 0);
}

TEST_F(LevelFiles, NumberIsWrittenWithoutLeadingZeros) {
    write_level(12, "#@#");
    ASSERT_EQ(load_level(12, board), 1);
    EXPECT_EQ(board.worker_x, 1);
    EXPECT_EQ(load_level(1, board), 0);
}

}  // namespace
