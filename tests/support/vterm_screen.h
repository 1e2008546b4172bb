// A real terminal emulator (libvterm) to look at what the program draws.
//
//   VtermScreen s;               // 80 x 24, automatic wrap at column 80
//   s.feed_cp437(bytes);         // the caller's stream, shown as CP437
//   s.row(10);  s.cell(3, 18);   // what stands there
//   EXPECT_TRUE(matches_snapshot(s, "title"));
//
// Snapshots live in tests/snapshots/<name>.txt; KISTRON_UPDATE_SNAPSHOTS=1
// rewrites them instead of comparing.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <string_view>
#include <vector>

struct VtermCell {
    char32_t ch = ' ';
    int fg = 7;  // 0..7 in ANSI order; the default foreground counts as 7
    int bg = 0;  // the default background counts as 0
    bool bold = false;
    bool blink = false;
    bool reverse = false;
};

class VtermScreen {
public:
    // home_on_clear: the callers' terminals (and this game's screens) take
    // "ESC[2J" to home the cursor as well, which libvterm, like xterm, does
    // not; the screen then sends "ESC[H" after it itself.
    explicit VtermScreen(int columns = 80, int rows = 24, bool home_on_clear = true);
    ~VtermScreen();
    VtermScreen(const VtermScreen&) = delete;
    VtermScreen& operator=(const VtermScreen&) = delete;

    // Each byte turned into UTF-8 as a CP437 terminal would show it.
    void feed_cp437(std::string_view bytes);
    void feed_utf8(std::string_view bytes);

    int columns() const { return columns_; }
    int rows() const { return rows_; }
    VtermCell cell(int x, int y) const;
    // Row y in UTF-8, all columns, blanks kept.
    std::string row(int y) const;
    // Columns x .. x + width - 1 of row y in UTF-8.
    std::string text_at(int x, int y, int width) const;
    // Every row with its trailing blanks dropped, each ending in "\n".
    std::string text() const;
    // Row y's attributes as runs: "0-19 37;41 20-57 30;47 ...", each run's
    // cells sharing one SGR-like code (bold 1, blink 5, reverse 7, 3f, 4b).
    std::string attributes(int y) const;
    // The text, then one attribute line per row.
    std::string snapshot() const;
    int cursor_x() const;
    int cursor_y() const;

private:
    void feed_raw(std::string_view utf8);
    struct VTerm* vt_;
    struct VTermScreen* screen_;
    int columns_, rows_;
    bool home_on_clear_;
    int clear_match_ = 0;  // bytes of "ESC[2J" matched so far
};

// Compares s.snapshot() with tests/snapshots/<name>.txt, or rewrites the file
// when KISTRON_UPDATE_SNAPSHOTS=1.
::testing::AssertionResult matches_snapshot(const VtermScreen& s, const std::string& name);

// Runs `draw` with the local copy going through the program's own console
// writer to a pseudo-terminal set up as a UTF-8 terminal, and returns what
// the terminal received.
std::string console_utf8_copy(const std::function<void()>& draw);

// The stream cut at every cursor positioning (ESC[rr;ccH): each piece with
// the 0-based column and row it was written at, -1/-1 before the first.
struct PositionedWrite {
    int x, y;
    std::string bytes;
    bool operator==(const PositionedWrite&) const = default;
};
std::vector<PositionedWrite> positioned_writes(const std::string& stream);
// A PositionedWrite as text for failure messages, control bytes spelled out.
std::ostream& operator<<(std::ostream& out, const PositionedWrite& w);
