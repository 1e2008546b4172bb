// Level files "screens/screen.<n>" (or "SCREENS/SCREEN.<n>", as a DOS
// archive unpacks): text, one row per line, 20 x 20 at most.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

struct Board;

// The most of a level file the reader can use: 400 cells and 20 line ends,
// each at most two bytes (CR LF), and the byte looked at after a lone CR.
// Whatever stands behind is never read.
inline constexpr std::size_t kLevelTextMax = 1024;

// Why load_level gave 0, for the sysop: the file name (relative to the
// working directory) and the system's error number; `absent` when no file
// of any of the level's names is there.
struct LevelFileProblem {
    std::string path;
    int error = 0;
    bool absent = true;
};

// Reads level `level` into `b`. 1 when the file was opened (whatever it
// holds), 0 when it cannot be opened; then `b` is left untouched and `why`,
// when given, says what was looked for and what the system answered.
[[nodiscard]] int16_t load_level(int16_t level, Board& b, LevelFileProblem* why = nullptr);

// Reads the bytes of a level file into `b` by the same rules.
void read_level_text(const uint8_t* data, std::size_t size, Board& b);

// Reads the rows of a level into `b`: every way into a Board goes through
// here. "#" wall, "$" box, "." goal, "*" box on a goal, "@" worker, "+"
// worker on a goal, anything else (space, "-", "_") floor. Rows beyond the
// 20th and cells beyond the 20th of a row are dropped. The worker stands on
// the last "@" or "+" column by column, as the game has always found it;
// without one its position stays as it was.
void read_level_rows(const std::vector<std::string>& rows, Board& b);
