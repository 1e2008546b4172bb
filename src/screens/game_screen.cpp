#include "screens/game_screen.h"
#include "screens/row_format.h"

#include <cstdio>
#include <string>

#include "highscore/highscore.h"
#include "messages/messages.h"
#include "platform/clock.h"
#include "platform/cp437.h"
#include "puzzle/board.h"
#include "puzzle/rules.h"
#include "run/run_state.h"
#include "terminal/output.h"

int16_t board_origin_x = 0;
int16_t board_origin_y = 0;

namespace {

// Screen places of the side panel and the key help.
constexpr int16_t kPanelColumn = 42;
constexpr int16_t kStepsColumn = 65;
constexpr int16_t kStepsRow = 7;
constexpr int16_t kNoteColumn = 44;
constexpr int16_t kNoteRow = 11;
constexpr int kNoteWidth = 34;
constexpr int kTitleWidth = 37;
// The board may reach up to this screen column and row; a glyph is two wide.
constexpr int kLastGlyphColumn = 39;
constexpr int kLastBoardRow = 19;

// The program's name, centred in the 37 columns of row 0; the two credit
// lines under it are messages.
const char* const kTitleName = K437("K I S T R O N");

// The first `width` characters of message `number`, copied out of the
// shared message buffer before the next message is fetched.
std::string cut(MessageNumber number, std::size_t width) {
    std::string text = get_message(number);
    if (text.size() > width) text.resize(width);
    return text;
}

std::string repeated(const char* piece, int times) {
    std::string out;
    for (int k = 0; k < times; ++k) out += piece;
    return out;
}

std::string cut_to(std::string text, std::size_t width) {
    if (text.size() > width) text.resize(width);
    return text;
}

void panel_row(int16_t row, const std::string& text) {
    goto_xy(kPanelColumn, row);
    put_text(text.c_str());
}

// "╟─ Heading ───…", 38 characters up to column 79.
std::string ruled_heading(MessageNumber number) {
    return cut_to(format_row(K437("╟─ %s "), cut(number, 25).c_str()) + repeated(K437("─"), 37), 38);
}

// Minutes left, as the online clock also shows them. Once the limit has
// passed the row shows 0 rather than a minute that is not there.
int16_t remaining_minutes() {
    int64_t seconds = int64_t{this_run.time_limit} + int64_t{this_run.start_time} - int64_t{clock_now()};
    auto left = static_cast<int32_t>(seconds);
    if (left < 0) return 0;
    return static_cast<int16_t>(left / 60 + 1);
}

std::string time_row() {
    if (this_run.time_limit < 0) return K437("║") + std::string(36, ' ');
    return format_row(K437("║                %15s:%4i"), cut(kMsgPanelTimeLeft, 15).c_str(),
                  static_cast<int>(remaining_minutes()));
}

void draw_side_panel() {
    char title[kTitleWidth + 1];
    for (int16_t row = 0; row < 3; ++row) {
        fit_text(title, row == 0 ? kTitleName : get_message(static_cast<MessageNumber>(kMsgPanelCredits + row - 1)),
                 kTitleWidth, 2);
        goto_xy(kPanelColumn, row);
        put_text(K437("║"));
        set_highlight(1);
        put_text(title);
        set_highlight(0);
    }
    const char* bar = K437("║");
    const char* name_row = K437("║ %s: %s");
    const char* figures_row = K437("║ %s: %3i  %s: %6li");
    panel_row(3, format_row(name_row, cut(kMsgPanelLeader, 12).c_str(),
                                 shown_name(highscores.leader_name).c_str()));
    std::string level_label = cut(kMsgPanelLevel, 10);
    std::string steps_label = cut(kMsgPanelSteps, 10);
    panel_row(4, format_row(figures_row, level_label.c_str(), static_cast<int>(highscores.leader_level),
                        steps_label.c_str(), static_cast<long>(highscores.leader_steps)));
    panel_row(5, bar);
    panel_row(6, format_row(name_row, cut(kMsgPanelPlayer, 12).c_str(),
                                 shown_name(this_run.player_name).c_str()));
    panel_row(7, format_row(K437("║ %s: %3i  %s: "), level_label.c_str(), static_cast<int>(this_run.level),
                        steps_label.c_str()));
    panel_row(8, bar);
    panel_row(9, ruled_heading(kMsgPanelNotes));
    panel_row(10, time_row());
    panel_row(11, bar);
    panel_row(12, bar);
    panel_row(13, ruled_heading(kMsgPanelLegend));
}

void draw_legend() {
    struct LegendRow {
        uint8_t code;
        int16_t highlighted;
        MessageNumber message;
    };
    const LegendRow rows[] = {{kWorker, 0, kMsgLegendWorker}, {kWorker, 1, kMsgLegendWorkerOnGoal},
                              {kBox, 0, kMsgLegendBox},       {kBox, 1, kMsgLegendParkedBox},
                              {kGoal, 0, kMsgLegendGoal},     {kWall, 1, kMsgLegendWall}};
    int16_t row = 14;
    for (const LegendRow& r : rows) {
        goto_xy(kPanelColumn, row++);
        put_text(K437("║ "));
        set_highlight(r.highlighted);
        draw_glyph(r.code);
        set_highlight(0);
        put_text(" ");
        put_text(get_message(r.message));
    }
}

void draw_key_help() {
    std::string ruled =
        cut_to(format_row(K437("═ %s "), cut(kMsgHelpMoving, 15).c_str()) + repeated(K437("═"), 17), 20);
    // Appended piece by piece: GCC 12 warns (-Wrestrict, wrongly) about a
    // sum of temporaries here in a Release build.
    ruled += K437("╤═ ");
    ruled += cut(kMsgHelpControl, 15);
    ruled += " ";
    ruled += repeated(K437("═"), 16);
    ruled = cut_to(ruled, 42);
    ruled += K437("╩");
    ruled += repeated(K437("═"), 38);
    goto_xy(0, 20);
    put_text(ruled.c_str());

    goto_xy(0, 21);
    put_text(format_row(K437("        8   %-7s │ X %-18s  H  %-30s"), cut(kMsgHelpUp, 7).c_str(),
                    cut(kMsgHelpQuit, 18).c_str(), cut(kMsgHelpHighscores, 30).c_str())
                 .c_str());
    goto_xy(0, 22);
    put_text(format_row(K437("%5s 4   6 %-7s │ U %-18s  ^R %-30s"), cut(kMsgHelpLeft, 5).c_str(),
                    cut(kMsgHelpRight, 7).c_str(), cut(kMsgHelpUndo, 18).c_str(), cut(kMsgHelpRedraw, 30).c_str())
                 .c_str());
    goto_xy(0, 23);
    put_text(format_row(K437("        2   %-7s │ R %-18s  I  %-30s"), cut(kMsgHelpDown, 7).c_str(),
                    cut(kMsgHelpRestartLevel, 18).c_str(), cut(kMsgInstructionsTitle, 30).c_str())
                 .c_str());
}

// Draws the board row by row.
void draw_board() {
    for (int y = 0; y < kBoardSide && board_origin_y + y <= kLastBoardRow; ++y) {
        goto_xy(board_origin_x, static_cast<int16_t>(board_origin_y + y));
        for (int x = 0; x < kBoardSide && board_origin_x + 2 * x <= kLastGlyphColumn; ++x) {
            uint8_t code = board.play[cell_index(x, y)];
            bool on_goal = board.floor[cell_index(x, y)] != kFloor;
            switch (code) {
                case kFloor:
                case kGoal:
                    draw_glyph(code);
                    break;
                case kWall:
                    set_highlight(1);
                    draw_glyph(code);
                    set_highlight(0);
                    break;
                case kWorker:
                case kBox:
                    set_highlight(on_goal ? 1 : 0);
                    draw_glyph(code);
                    set_highlight(0);
                    break;
                default:
                    break;  // a Board never loaded: nothing, not even blanks
            }
        }
    }
}

}  // namespace

void set_board_origin() {
    int max_x = 0, max_y = 0;
    for (int x = 0; x < kBoardSide; ++x)
        for (int y = 0; y < kBoardSide; ++y)
            if (board.play[cell_index(x, y)] != kFloor) {
                if (x > max_x) max_x = x;
                if (y > max_y) max_y = y;
            }
    board_origin_x = static_cast<int16_t>((40 - 2 * max_x) / 2);
    board_origin_y = static_cast<int16_t>((20 - max_y) / 2);
}

void draw_game_screen() {
    clear_screen();
    draw_side_panel();
    draw_legend();
    draw_key_help();
    show_steps();
    draw_board();
}

void draw_cell(int16_t x, int16_t y, int16_t code) {
    goto_xy(static_cast<int16_t>(board_origin_x + 2 * x), static_cast<int16_t>(board_origin_y + y));
    // A box or the worker on a goal shows highlighted; the cell's own floor
    // code never does.
    if (code != kGoal && board.floor[cell_index(x, y)] != kFloor) {
        set_highlight(1);
        draw_glyph(code);
        set_highlight(0);
    } else {
        draw_glyph(code);
    }
}

void draw_move(const MoveOutcome& move) {
    draw_cell(move.from_x, move.from_y, board.floor[cell_index(move.from_x, move.from_y)]);
    draw_cell(move.to_x, move.to_y, board.floor[cell_index(move.to_x, move.to_y)]);
    if (move.pushed) draw_cell(move.box_x, move.box_y, kBox);
    if (move.result != kSolved) draw_cell(move.to_x, move.to_y, kWorker);
}

void draw_glyph(int16_t code) {
    bool lit = highlight() != 0;
    switch (code) {
        case kFloor:
            set_color(7, 0);
            put_string("  ");
            break;
        case kWall:
            set_color(8, 1);
            put_string(K437("╩╦"));
            break;
        case kBox:
            if (lit)
                set_color(0, 3);
            else
                set_color(7, 3);
            put_string(K437("─┼"));
            break;
        case kGoal:
            set_color(7, 0);
            put_string(K437("░░"));
            break;
        case kWorker:
            if (lit)
                set_color(4, 6);
            else
                set_color(7, 4);
            put_string("ME");
            break;
        default:
            put_char(code);
            put_char(code);
            break;
    }
}

void show_note(const char* text) {
    goto_xy(kNoteColumn, kNoteRow);
    put_text(std::string(kNoteWidth, ' ').c_str());
    if (!*text) return;
    goto_xy(kNoteColumn, kNoteRow);
    set_highlight(1);
    put_text(" ");
    put_text(text);
    put_text(" ");
    set_highlight(0);
}

void show_steps() {
    char counter[16];
    std::snprintf(counter, sizeof counter, "%4li", static_cast<long>(this_run.steps));
    goto_xy(kStepsColumn, kStepsRow);
    put_text(counter);
}
