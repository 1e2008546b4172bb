#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "highscore/highscore.h"
#include "messages/messages.h"
#include "platform/cp437.h"
#include "screens/lists.h"
#include "support/capture.h"
#include "support/vterm_screen.h"

namespace {

using Writes = std::vector<PositionedWrite>;

const std::string kWindow = "\x1b[0;30;47m";
const std::string kShadow = std::string("\x1b[1;30m") + K437("█");

std::string times(const char* piece, int n) {
    std::string out;
    for (int k = 0; k < n; ++k) out += piece;
    return out;
}

// Entries already in rank order (highest level first, then fewest steps),
// so the ranking keeps them where they are.
void set_entries(int count) {
    highscores = HighscoreTable{};
    highscores.count = static_cast<int16_t>(count);
    highscores.player_index = -1;
    for (int k = 0; k < count; ++k) {
        HighscoreEntry& e = highscores.entries[k];
        std::snprintf(e.name, sizeof e.name, "Spieler %02d", k + 1);
        e.level = static_cast<int16_t>(40 - k);
        e.steps = 1000 + k;
    }
}

Writes draw_list() {
    start_capture();
    draw_highscores();
    return positioned_writes(take_captured());
}

std::string entry_row(const char* name_field, const char* level, const char* steps) {
    return kWindow + K437("│ ") + name_field + K437("  │     ") + level + K437(" │   ") + steps +
           K437(" │") + kShadow;
}

// clang-format off
Writes list_bottom(int first_row) {
    return {
        {3, first_row, kWindow + K437("├───────────────────────────────────────────┴───────────┴───────────┤") + kShadow},
        {3, first_row + 1, kWindow + K437("│                              ╔══════╗                             │") + kShadow},
        {3, first_row + 2, kWindow + K437("│                              ║  OK  ║                             │") + kShadow},
        {3, first_row + 3, kWindow + K437("│                              ╚══════╝                             │") + kShadow},
        {3, first_row + 4, kWindow + K437("└───────────────────────────────────────────────────────────────────┘") + kShadow},
        {4, first_row + 5, "\x1b[1;30;40m" + times(K437("▀"), 69) + "\x1b[0m"},
    };
}

// clang-format on
TEST(ShowHighscores, OneEntryStandsFromRowSeven) {
    highscores = HighscoreTable{};
    highscores.count = 1;
    highscores.player_index = 0;
    std::snprintf(highscores.entries[0].name, sizeof highscores.entries[0].name, "Hans");
    highscores.entries[0].level = 0;  // nothing solved: shown as 1
    highscores.entries[0].steps = 0;
    Writes want = {
        {3, 7,
         kWindow + K437("┌───────────────────────────────────────────┬───────────┬───────────┐") +
             "\x1b[1;30;40m" + K437("▄")},
        {3, 8,
         kWindow + K437("│ Name                                      │ Ebene     │ Schritte  │") +
             kShadow},
        {3, 9,
         kWindow + K437("├───────────────────────────────────────────┼───────────┼───────────┤") +
             kShadow},
        {3, 10, entry_row("Hans                                    ", "    1", "      0")},
    };
    for (const auto& w : list_bottom(11)) want.push_back(w);
    Writes got = draw_list();
    ASSERT_EQ(got.size(), want.size());
    for (std::size_t k = 0; k < want.size(); ++k) EXPECT_EQ(got[k], want[k]);
}

TEST(ShowHighscores, FourteenEntriesShowTheFirstThirteen) {
    set_entries(14);
    Writes got = draw_list();
    ASSERT_EQ(got.size(), 3u + 13u + 6u);
    EXPECT_EQ(got[0].y, 1);
    for (int j = 0; j < 13; ++j) {
        char name[41], level[6], steps[8];
        std::snprintf(name, sizeof name, "Spieler %02d%30s", j + 1, "");
        std::snprintf(level, sizeof level, "%5d", 41 - j);
        std::snprintf(steps, sizeof steps, "%7d", 1000 + j);
        EXPECT_EQ(got[3 + j], (PositionedWrite{3, 4 + j, entry_row(name, level, steps)}));
    }
    Writes bottom = list_bottom(17);
    for (std::size_t k = 0; k < bottom.size(); ++k) EXPECT_EQ(got[16 + k], bottom[k]);
}

TEST(ShowHighscores, TopRowFollowsTheCount) {
    const struct {
        int count, top;
    } cases[] = {{1, 7}, {2, 6}, {3, 6}, {12, 1}, {13, 1}, {14, 1}, {200, 1}};
    for (const auto& c : cases) {
        set_entries(c.count);
        Writes got = draw_list();
        EXPECT_EQ(got.front().y, c.top) << c.count;
        EXPECT_EQ(got.back().y, c.top + 8 + std::min(c.count, 13)) << c.count;
    }
}

TEST(ShowHighscores, EmptyListStillHasItsTop) {
    set_entries(0);
    Writes got = draw_list();
    ASSERT_EQ(got.size(), 3u + 6u);
    EXPECT_EQ(got[0].y, 7);
    EXPECT_EQ(got[3], list_bottom(10)[0]);
}

TEST(ShowHighscores, LongNameIsWrittenWhole) {
    set_entries(1);
    std::string name(69, 'N');
    std::snprintf(highscores.entries[0].name, sizeof highscores.entries[0].name, "%s",
                  name.c_str());
    Writes got = draw_list();
    EXPECT_EQ(got[3].bytes, entry_row(name.c_str(), "   41", "   1000"));
}

TEST(ShowInstructions, PagesShowTheirFifteenLines) {
    for (int16_t page = 0; page < 2; ++page) {
        SCOPED_TRACE(page);
        // clang-format off
        Writes want = {
            {6, 0, kWindow + K437("┌──────────────────────────────────────────────────────────────────┐") + "\x1b[1;30;40m" + K437("▄")},
            {6, 1, kWindow + K437("│") + std::string(13 + 10, ' ') + "Bedienungsanleitung" + std::string(11 + 13, ' ') + K437("│") + kShadow},
            {6, 2, kWindow + K437("├──────────────────────────────────────────────────────────────────┤") + kShadow},
        };
        // clang-format on
        for (int i = 0; i < 15; ++i) {
            std::string line = get_message(static_cast<uint16_t>(101 + 15 * page + i));
            ASSERT_EQ(line.size(), 62u);
            want.push_back({6, 3 + i, kWindow + K437("│  ") + line + K437("  │") + kShadow});
        }
        Writes bottom = {
            {6, 18,
             kWindow +
                 K437("├──────────────────────────────────────────────────────────────────┤") +
                 kShadow},
            {6, 19,
             kWindow +
                 K437("│                              ╔══════╗                            │") +
                 kShadow},
            {6, 20,
             kWindow +
                 K437("│                              ║  OK  ║                            │") +
                 kShadow},
            {6, 21,
             kWindow +
                 K437("│                              ╚══════╝                            │") +
                 kShadow},
            {6, 22,
             kWindow +
                 K437("└──────────────────────────────────────────────────────────────────┘") +
                 kShadow},
            {7, 23, "\x1b[1;30;40m" + times(K437("▀"), 68) + "\x1b[0m"},
        };
        want.insert(want.end(), bottom.begin(), bottom.end());
        start_capture();
        draw_instructions_page(page);
        Writes got = positioned_writes(take_captured());
        ASSERT_EQ(got.size(), want.size());
        for (std::size_t k = 0; k < want.size(); ++k) EXPECT_EQ(got[k], want[k]);
    }
}

}  // namespace
