#include "screens/lists.h"
#include "screens/row_format.h"

#include <cstdio>
#include <string>

#include "highscore/highscore.h"
#include "messages/messages.h"
#include "platform/cp437.h"
#include "terminal/keywait.h"
#include "terminal/output.h"

namespace {

#define ESC "\x1b"

// The highscore list: columns 3..71 with its shadow at 72; the name column,
// the level column after the line at 47 and the steps after the line at 59.
// clang-format off
const char* const kListTop =
    K437(ESC "[0;30;47m┌───────────────────────────────────────────┬───────────┬───────────┐" ESC "[1;30;40m▄");
const char* const kListHeadings =
    K437(ESC "[0;30;47m│ %-20s                      │ %-9s │ %-9s │" ESC "[1;30m█");
const char* const kListRule =
    K437(ESC "[0;30;47m├───────────────────────────────────────────┼───────────┼───────────┤" ESC "[1;30m█");
const char* const kListEntry = K437(ESC "[0;30;47m│ %-40s  │     %5i │   %7li │" ESC "[1;30m█");
const char* const kListBottom[] = {
    K437(ESC "[0;30;47m├───────────────────────────────────────────┴───────────┴───────────┤" ESC "[1;30m█"),
    K437(ESC "[0;30;47m│                              ╔══════╗                             │" ESC "[1;30m█"),
    K437(ESC "[0;30;47m│                              ║ %-4s ║                             │" ESC "[1;30m█"),
    K437(ESC "[0;30;47m│                              ╚══════╝                             │" ESC "[1;30m█"),
    K437(ESC "[0;30;47m└───────────────────────────────────────────────────────────────────┘" ESC "[1;30m█"),
};

// One instructions page: columns 6..73, rows 0..22, shadow at 74 and row 23.
const char* const kPageTop[] = {
    K437(ESC "[0;30;47m┌──────────────────────────────────────────────────────────────────┐" ESC "[1;30;40m▄"),
    K437(ESC "[0;30;47m│             %-40s             │" ESC "[1;30m█"),
    K437(ESC "[0;30;47m├──────────────────────────────────────────────────────────────────┤" ESC "[1;30m█"),
};
const char* const kPageLine = K437(ESC "[0;30;47m│ %-64s │" ESC "[1;30m█");
const char* const kPageBottom[] = {
    K437(ESC "[0;30;47m├──────────────────────────────────────────────────────────────────┤" ESC "[1;30m█"),
    K437(ESC "[0;30;47m│                              ╔══════╗                            │" ESC "[1;30m█"),
    K437(ESC "[0;30;47m│                              ║ %-4s ║                            │" ESC "[1;30m█"),
    K437(ESC "[0;30;47m│                              ╚══════╝                            │" ESC "[1;30m█"),
    K437(ESC "[0;30;47m└──────────────────────────────────────────────────────────────────┘" ESC "[1;30m█"),
};

#undef ESC
// clang-format on

constexpr int16_t kListColumn = 3;
constexpr int16_t kPageColumn = 6;
constexpr int kShownEntries = 13;
constexpr int kPageLines = 15;

template <typename... Args>
void write_row(int16_t column, int row, const char* pattern, Args... args) {
    goto_xy(column, static_cast<int16_t>(row));
    put_string(format_row(pattern, args...).c_str());
}

// "ESC[1;30;40m", `width` upper half blocks, "ESC[0m".
void write_shadow_row(int16_t column, int row, int width) {
    std::string line = "\x1b[1;30;40m";
    for (int k = 0; k < width; ++k) line += K437("▀");
    line += "\x1b[0m";
    goto_xy(column, static_cast<int16_t>(row));
    put_string(line.c_str());
}

// The button part below the entries (or the text lines), then the shadow row.
void write_bottom(const char* const rows[5], int16_t column, int first_row, int shadow_width) {
    std::string ok = fitted_message(kMsgListOk, 4, 2);
    for (int k = 0; k < 5; ++k)
        if (k == 2)
            write_row(column, first_row + k, rows[k], ok.c_str());
        else
            write_row(column, first_row + k, "%s", rows[k]);
    write_shadow_row(static_cast<int16_t>(column + 1), first_row + 5, shadow_width);
}

}  // namespace

void draw_highscores() {
    std::string name = fitted_message(kMsgListName, 20, 0);
    std::string level = fitted_message(kMsgListLevel, 9, 0);
    std::string steps = fitted_message(kMsgListSteps, 9, 0);

    int top = (15 - highscores.count) / 2;
    if (top <= 0) top = 1;
    // The frame and headings stand even over an empty list, so the window
    // is never drawn without its top.
    write_row(kListColumn, top, "%s", kListTop);
    write_row(kListColumn, top + 1, kListHeadings, name.c_str(), level.c_str(), steps.c_str());
    write_row(kListColumn, top + 2, "%s", kListRule);
    int shown = 0;
    for (; shown < highscores.count && shown < kShownEntries; ++shown) {
        const HighscoreEntry& e = highscores.entries[shown];
        write_row(kListColumn, top + 3 + shown, kListEntry, shown_name(e.name).c_str(), e.level + 1,
                  static_cast<long>(e.steps));
    }
    write_bottom(kListBottom, kListColumn, top + 3 + shown, 69);
}

void draw_instructions_page(int16_t page) {
    std::string title = fitted_message(kMsgInstructionsTitle, 40, 2);
    write_row(kPageColumn, 0, "%s", kPageTop[0]);
    write_row(kPageColumn, 1, kPageTop[1], title.c_str());
    write_row(kPageColumn, 2, "%s", kPageTop[2]);
    for (int i = 0; i < kPageLines; ++i) {
        auto message = static_cast<MessageNumber>(kMsgFirstInstructionLine + kPageLines * page + i);
        write_row(kPageColumn, 3 + i, kPageLine, fitted_message(message, 64, 2).c_str());
    }
    write_bottom(kPageBottom, kPageColumn, 3 + kPageLines, 68);
}

void show_highscores() {
    draw_highscores();
    wait_key();
}

void show_instructions() {
    for (int16_t page = 0; page < 2; ++page) {
        draw_instructions_page(page);
        wait_key();
    }
}
