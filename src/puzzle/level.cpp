// Level files: up to 20 rows of up to 20 cells, read as a DOS-style text
// stream. Linux stdio has no text mode, so the stream rules are applied here.
#include "puzzle/level.h"

#include <cerrno>
#include <cstddef>
#include <cstdio>
#include <string>
#include <vector>

#include "platform/file_ops.h"
#include "puzzle/board.h"

namespace {

constexpr int kCtrlZ = 26;

// Delivers the file's bytes as a text-mode stream would: CR LF arrives as a
// single LF, a CR followed by anything else (or last in the file) arrives as
// a CR, and Ctrl-Z ends the file.
struct TextStream {
    const uint8_t* data = nullptr;
    std::size_t size = 0;
    std::size_t at = 0;
    int ahead = EOF;  // the byte read after a lone CR, delivered next
    bool ended = false;
};

int raw_byte(TextStream& s) { return s.at < s.size ? s.data[s.at++] : EOF; }

int next_byte(TextStream& s) {
    if (s.ended) return EOF;
    int c = s.ahead;
    if (c == EOF) {
        c = raw_byte(s);
    } else {
        s.ahead = EOF;
    }
    // Ctrl-Z ends the level like the end of the file.
    if (c == EOF || c == kCtrlZ) {
        s.ended = true;
        return EOF;
    }
    if (c == '\r') {
        int after = raw_byte(s);
        if (after == '\n') return '\n';
        if (after == EOF) {
            s.ended = true;
        } else {
            s.ahead = after;
        }
    }
    return c;
}

// Bytes fill the rows left to right; LF ends a row, and a row also ends by
// itself after its 20th cell.
std::vector<std::string> read_rows(TextStream& s) {
    std::vector<std::string> rows(1);
    for (;;) {
        int c = next_byte(s);
        if (c == EOF) return rows;
        if (c != '\n') rows.back() += static_cast<char>(c);
        if (c == '\n' || rows.back().size() == kBoardSide) {
            if (rows.size() == kBoardSide) return rows;
            rows.emplace_back();
        }
    }
}

}  // namespace

void read_level_text(const uint8_t* data, std::size_t size, Board& b) {
    TextStream stream;
    stream.data = data;
    stream.size = size;
    read_level_rows(read_rows(stream), b);
}

void read_level_rows(const std::vector<std::string>& rows, Board& b) {
    for (int i = 0; i < kBoardCells; ++i) {
        b.play[i] = kFloor;
        b.floor[i] = kFloor;
    }
    for (int y = 0; y < static_cast<int>(rows.size()) && y < kBoardSide; ++y)
        for (int x = 0; x < static_cast<int>(rows[y].size()) && x < kBoardSide; ++x)
            b.play[cell_index(x, y)] = static_cast<uint8_t>(rows[y][x]);
    // Column by column: split the cells into the two layers.
    for (int x = 0; x < kBoardSide; ++x) {
        for (int y = 0; y < kBoardSide; ++y) {
            int i = cell_index(x, y);
            switch (b.play[i]) {
                case kWall:
                case kGoal:
                    b.floor[i] = b.play[i];
                    break;
                case kBox:
                    break;
                case '*':
                    b.floor[i] = kGoal;
                    b.play[i] = kBox;
                    break;
                case kWorker:
                case '+':
                    b.floor[i] = b.play[i] == kWorker ? kFloor : kGoal;
                    b.play[i] = kWorker;
                    b.worker_x = static_cast<int16_t>(x);
                    b.worker_y = static_cast<int16_t>(y);
                    break;
                default:
                    b.play[i] = kFloor;
                    break;
            }
        }
    }
}

namespace {

// The names a level file may have: ours, and the upper-case ones of a level
// collection unpacked from a DOS archive.
struct LevelName {
    const char* directory;
    const char* file;
};
constexpr LevelName kLevelNames[] = {
    {"screens", "screen"}, {"SCREENS", "SCREEN"}, {"screens", "SCREEN"}, {"SCREENS", "screen"}};

}  // namespace

int16_t load_level(int16_t level, Board& b, LevelFileProblem* why) {
    LevelFileProblem problem;
    std::string text;
    bool found = false;
    for (const LevelName& name : kLevelNames) {
        char path[40];
        std::snprintf(path, sizeof path, "%s/%s.%i", name.directory, name.file,
                      static_cast<int>(level));
        // A regular file only: a FIFO in its place would hold the door.
        found = read_file(path, kLevelTextMax, &text);
        if (found) break;
        // A file that is there but cannot be read says more than the names
        // that are not there.
        bool absent = errno == ENOENT || errno == ENOTDIR;
        if (problem.path.empty() || (!absent && problem.absent)) {
            problem.path = path;
            problem.error = errno;
            problem.absent = absent;
        }
    }
    if (!found) {
        if (why) *why = problem;
        return 0;
    }
    // What lies beyond the rows a level can have is not looked at.
    if (text.size() > kLevelTextMax) text.resize(kLevelTextMax);
    read_level_text(reinterpret_cast<const uint8_t*>(text.data()), text.size(), b);
    return 1;
}
