#include <gtest/gtest.h>

#include <cstdio>

#include "support/capture.h"
#include "terminal/output.h"

namespace {

struct ColorStep {
    int16_t fg, bg;
    const char* bytes;
    int16_t cache_fg, cache_bg;
};

// Each row starts from the cache the row before left.
const ColorStep kColorSteps[] = {
    {7, 0, "", 7, 0},
    {8, 1, "\x1b[1;30;41m", 8, 1},
    {0, 7, "\x1b[0;30;47m", 0, 7},
    {7, 0, "\x1b[37;40m", 7, 0},
    {7, 4, "\x1b[44m", 7, 4},
    {4, 6, "\x1b[34;46m", 4, 6},
    {8, 1, "\x1b[1;30;41m", 8, 1},
    {7, 0, "\x1b[0m", 7, 0},
    {15, 0, "\x1b[1m", 15, 0},
    {8, 0, "\x1b[30m", 8, 0},
    {11, 3, "\x1b[33;43m", 11, 3},
    {3, 0, "\x1b[0;33m", 3, 0},
};

TEST(SetColor, SendsOnlyWhatDiffersFromTheCache) {
    start_capture();
    for (const auto& step : kColorSteps) {
        set_color(step.fg, step.bg);
        std::string got = take_captured();
        EXPECT_EQ(escaped(got), escaped(step.bytes)) << "set_color(" << step.fg << ", " << step.bg << ")";
        EXPECT_EQ(color_cache().foreground, step.cache_fg);
        EXPECT_EQ(color_cache().background, step.cache_bg);
    }
}

TEST(SetColor, TextWithItsOwnColoursLeavesTheCacheAlone) {
    start_capture();
    put_string("\x1b[0;30;47mbox");
    take_captured();
    set_color(7, 0);
    EXPECT_EQ(take_captured(), "");
}

// From any cache, the reset sends ESC[0m and the cache says white on black,
// so the next colour change is built from the truth.
TEST(ResetColors, SendsTheResetAndPutsTheCacheBack) {
    const struct {
        int16_t fg, bg;
        const char* next;  // set_color(7, 4) after the reset
    } cases[] = {{7, 0, "\x1b[44m"}, {8, 1, "\x1b[44m"}, {7, 4, "\x1b[44m"}, {0, 7, "\x1b[44m"}};
    for (const auto& c : cases) {
        start_capture();
        set_color(c.fg, c.bg);
        take_captured();
        reset_colors();
        EXPECT_EQ(escaped(take_captured()), escaped("\x1b[0m")) << c.fg << "/" << c.bg;
        EXPECT_EQ(color_cache().foreground, 7);
        EXPECT_EQ(color_cache().background, 0);
        set_color(7, 4);
        EXPECT_EQ(escaped(take_captured()), escaped(c.next)) << c.fg << "/" << c.bg;
    }
}

TEST(GotoXY, SendsRowFirstWithTwoDigitsEach) {
    const struct {
        int16_t x, y;
        const char* bytes;
    } cases[] = {{0, 0, "\x1b[01;01H"}, {9, 9, "\x1b[10;10H"}, {75, 10, "\x1b[11;76H"}, {79, 23, "\x1b[24;80H"}};
    start_capture();
    for (const auto& c : cases) {
        goto_xy(c.x, c.y);
        EXPECT_EQ(escaped(take_captured()), escaped(c.bytes));
    }
}

TEST(ClearScreen, FollowsTheHighlightFlag) {
    start_capture();
    clear_screen();
    EXPECT_EQ(escaped(take_captured()), "ESC[2J");
    set_highlight(1);
    clear_screen();
    EXPECT_EQ(escaped(take_captured()), "ESC[30;47mESC[2J");
    set_highlight(0);
}

TEST(PutText, WritesNormalOrInverse) {
    start_capture();
    put_text("a");
    set_highlight(1);
    put_text("b");
    set_highlight(0);
    put_text("c");
    EXPECT_EQ(escaped(take_captured()), "aESC[30;47mbESC[37;40mc");
}

TEST(PutString, EmptyTextSendsNothing) {
    start_capture();
    put_string("");
    EXPECT_EQ(take_captured(), "");
}

TEST(CarrierPresent, LocalRunIsAlwaysOnline) { EXPECT_EQ(carrier_present(), 1); }

}  // namespace

#include "platform/cp437.h"

namespace {

TEST(Cp437, LocalUtf8InputBecomesCp437) {
    const struct {
        const char* in;
        const char* out;
    } cases[] = {{"J\xC3\xBCrgen", "J\x81rgen"},
                 {"Stra\xC3\x9F" "e", "Stra\xE1" "e"},
                 {"\xE2\x82\xAC" "5", "?5"},
                 {"bad\xC3", "bad?"},
                 {"\xFFx", "?x"},
                 {"plain", "plain"}};
    for (const auto& c : cases) {
        char text[32];
        std::snprintf(text, sizeof text, "%s", c.in);
        cp437::utf8_to_cp437(text);
        EXPECT_STREQ(text, c.out) << c.in;
    }
}

TEST(Cp437, ANameInUtf8BecomesCp437OnlyWhenWhollyConvertible) {
    const struct {
        const char* in;
        const char* out;
        bool converted;
    } cases[] = {
        {"J\xC3\xBCrgen Gro\xC3\x9F", "J\x81rgen Gro\xE1", true},
        {"\xE2\x96\x93 \xC3\x84", "\xB2 \x8E", true},   // a shade block and an umlaut
        {"J\x81rgen", "J\x81rgen", false},                  // already CP437
        {"Gro\xE1", "Gro\xE1", false},                       // CP437 that looks like a lead byte
        {"\xE2\x82\xAC" "5", "\xE2\x82\xAC" "5", false},       // the euro sign: not in CP437
        {"\xC1\x81", "\xC1\x81", false},                     // overlong
        {"\xED\xA0\x80", "\xED\xA0\x80", false},             // a surrogate
        {"bad\xC3", "bad\xC3", false},                       // cut short
        {"plain", "plain", false},
    };
    for (const auto& c : cases) {
        char text[32];
        std::snprintf(text, sizeof text, "%s", c.in);
        EXPECT_EQ(cp437::utf8_name_to_cp437(text), c.converted) << c.in;
        EXPECT_STREQ(text, c.out) << c.in;
    }
}

TEST(Cp437, EveryHighByteRoundTripsThroughUtf8) {
    for (int b = 128; b < 256; ++b) {
        char utf8[5] = {};
        cp437::to_utf8(static_cast<unsigned char>(b), utf8);
        cp437::utf8_to_cp437(utf8);
        EXPECT_EQ(static_cast<unsigned char>(utf8[0]), b);
        EXPECT_EQ(utf8[1], 0);
    }
}

}  // namespace
