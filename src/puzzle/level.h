// Level files "screens/screen.<n>" (or "SCREENS/SCREEN.<n>", as a DOS
// archive unpacks): text, one row per line, 20 x 20 at most.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

struct Board;

// The most of a level file the reader can use: 400 cells and 20 line ends,
// each at most two bytes (CR LF), and the byte looked at after a lone CR.
// Whatever stands behind is never read.
inline constexpr std::size_t kLevelTextMax = 1024;

// Reads level `level` into the Board. 1 when the file was opened (whatever
// it holds), 0 when it cannot be opened; then the Board is left untouched.
[[nodiscard]] int16_t load_level(int16_t level);

// Why the last load_level gave 0, for the sysop: the file name (relative to
// the working directory) and the system's error number; `absent` when no
// file of any of the level's names is there. Empty after a load that worked.
struct LevelFileProblem {
    std::string path;
    int error = 0;
    bool absent = true;
};
const LevelFileProblem& level_file_problem();

// Reads the bytes of a level file into `b` by the same rules.
void read_level_text(const uint8_t* data, std::size_t size, Board& b);
