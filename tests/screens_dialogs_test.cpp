#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/cp437.h"
#include "screens/dialogs.h"
#include "support/capture.h"
#include "support/vterm_screen.h"

namespace {

using Writes = std::vector<PositionedWrite>;

const std::string kBox = "\x1b[0;30;47m";
const std::string kShadow = std::string("\x1b[1;30m") + K437("██");

// clang-format off
Writes yes_no_rows(const std::string& first, const std::string& second) {
    return {
        {20, 8, kBox + K437("┌────────────────────────────────────┐")},
        {20, 9, kBox + K437("│                                    │") + kShadow},
        {20, 10, kBox + K437("│ ") + "\x1b[31m" + K437("▄▀▀▀▄ ") + "\x1b[30m " + first + K437(" │") + kShadow},
        {20, 11, kBox + K437("│ ") + "\x1b[31m" + K437("  ▀▀  ") + "\x1b[30m " + second + K437(" │") + kShadow},
        {20, 12, kBox + K437("│ ") + "\x1b[31m" + K437("  ▀   ") + "\x1b[30m" + std::string(29, ' ') + K437("│") + kShadow},
        {20, 13, kBox + K437("│   ┌──────┐             ╔══════╗    │") + kShadow},
        {20, 14, kBox + K437("│   │  Ja  │             ║ Nein ║    │") + kShadow},
        {20, 15, kBox + K437("│   └──────┘             ╚══════╝    │") + kShadow},
        {20, 16, kBox + K437("└────────────────────────────────────┘") + kShadow},
        {22, 17, "\x1b[1;30;40m" + std::string(K437("██████████████████████████████████████")) + "\x1b[0m"},
    };
}

// clang-format on
TEST(AskYesNo, DrawsTheBoxRowByRow) {
    const struct {
        uint16_t message;
        const char* first;  // as fitted, 27 columns
        const char* second;
    } cases[] = {
        {12, " Wollen Sie jetzt wirklich ", K437("     schon aufhören ?      ")},
        // 26 characters: one blank, on the right.
        {14, "Wollen Sie wirklich wieder ", "  bei Ebene 1 beginnen ?   "},
        {16, " Diese Ebene wirklich von  ", "      Vorne starten ?      "},
        // A number not in the catalogue: its error text, cut to the field.
        {8, "          Beenden          ", " ** Err: 317 on Msg: 9 **  "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.message);
        start_capture();
        draw_yes_no_box(c.message);
        Writes got = positioned_writes(take_captured());
        Writes want = yes_no_rows(c.first, c.second);
        ASSERT_EQ(got.size(), want.size());
        for (std::size_t k = 0; k < want.size(); ++k) EXPECT_EQ(got[k], want[k]);
    }
}

TEST(ShowOkBox, DrawsTheBoxWithItsOneButton) {
    start_capture();
    draw_ok_box(26);
    Writes got = positioned_writes(take_captured());
    Writes want = yes_no_rows("      Gratulation !!!      ", "Du hast alle Ebenen geschafft");
    // "Du hast alle Ebenen geschafft." has 30 characters: cut to 27.
    want[3].bytes = kBox + K437("│ ") + "\x1b[31m" + K437("  ▀   ") +
                    "\x1b[30m Du hast alle Ebenen geschaf" + K437(" │") + kShadow;
    want[2].bytes = kBox + K437("│ ") + "\x1b[31m" + K437("  █   ") +
                    "\x1b[30m       Gratulation !!!      " + K437(" │") + kShadow;
    want[5].bytes = kBox + K437("│               ╔══════╗             │") + kShadow;
    want[6].bytes = kBox + K437("│               ║  OK  ║             │") + kShadow;
    want[7].bytes = kBox + K437("│               ╚══════╝             │") + kShadow;
    ASSERT_EQ(got.size(), want.size());
    for (std::size_t k = 0; k < want.size(); ++k) EXPECT_EQ(got[k], want[k]);
}

TEST(AskYesNo, KeysDecideOrAreIgnored) {
    const uint16_t yes = answer_key(10), no = answer_key(11);
    EXPECT_EQ(yes, 'J');
    EXPECT_EQ(no, 'N');
    const struct {
        uint16_t key;
        int16_t answer;
    } cases[] = {
        {'J', 1},
        {'j', 1},
        {'N', 2},
        {'n', 2},
        {13, 2},
        {27, 0},
        {'Y', kKeepWaiting},
        {' ', kKeepWaiting},
        {'O', kKeepWaiting},
        {'8', kKeepWaiting},
        {255, kKeepWaiting},  // the time-out tick: the box stays open
    };
    for (const auto& c : cases) EXPECT_EQ(yes_no_answer(c.key, yes, no), c.answer) << c.key;
}

TEST(AskYesNo, YesIsTestedFirstWhenTheLettersCoincide) {
    EXPECT_EQ(yes_no_answer('J', 'J', 'J'), 1);
    // A missing message makes the key the first letter of the error text.
    EXPECT_EQ(answer_key(9), '*');
}

TEST(ShowOkBox, KeysDecideOrAreIgnored) {
    const struct {
        uint16_t key;
        int16_t answer;
    } cases[] = {
        {'O', 1},
        {'o', 1},
        {13, 1},
        {27, 0},
        {'J', kKeepWaiting},
        {' ', kKeepWaiting},
        {'N', kKeepWaiting},
        {255, kKeepWaiting},
    };
    for (const auto& c : cases) EXPECT_EQ(ok_answer(c.key), c.answer) << c.key;
}

TEST(Dialogs, DrawOverTheScreenWithoutTouchingTheRest) {
    for (auto draw : {draw_yes_no_box, draw_ok_box}) {
        VtermScreen s;
        std::string dots(80 * 24, '.');
        s.feed_cp437("\x1b[H" + dots.substr(0, 80 * 24 - 1));
        start_capture();
        draw(12);
        s.feed_cp437(take_captured());
        for (int y = 0; y < 24; ++y)
            for (int x = 0; x < 79; ++x) {
                bool in_box = x >= 20 && x <= 57 && y >= 8 && y <= 16;
                bool in_shadow =
                    (x >= 58 && x <= 59 && y >= 9 && y <= 16) || (y == 17 && x >= 22 && x <= 59);
                if (in_box || in_shadow)
                    EXPECT_NE(s.cell(x, y).ch, U'.') << x << "," << y;
                else
                    EXPECT_EQ(s.cell(x, y).ch, U'.') << x << "," << y;
            }
        EXPECT_EQ(s.cell(20, 8).ch, U'┌');
        EXPECT_EQ(s.cell(57, 8).ch, U'┐');
        EXPECT_EQ(s.cell(20, 16).ch, U'└');
        EXPECT_EQ(s.cell(57, 16).ch, U'┘');
        EXPECT_EQ(s.text_at(29, 10, 27), " Wollen Sie jetzt wirklich ");
        VtermCell shadow = s.cell(59, 9);
        EXPECT_TRUE(shadow.bold);
        EXPECT_EQ(shadow.fg, 0);
        EXPECT_EQ(s.cell(40, 17).bg, 0);
    }
}

}  // namespace
