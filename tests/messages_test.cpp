#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>

#include "messages/catalogue.h"
#include "messages/messages.h"

namespace {

// The numbers the game asks for, grouped by use.
std::set<int> expected_numbers() {
    std::set<int> n;
    for (int i : {1, 2, 3, 4, 5, 6, 7, 8, 10, 11, 12, 13, 14, 15, 16, 17, 18, 20, 22, 23, 24, 25, 26, 27})
        n.insert(i);
    for (int i = 30; i <= 33; ++i) n.insert(i);
    for (int i = 40; i <= 65; ++i) n.insert(i);
    for (int i = 80; i <= 90; ++i) n.insert(i);
    for (int i = 100; i <= 130; ++i) n.insert(i);
    return n;
}

// The later texts: the side panel's credits, the error screen, the
// bulletins, the web front door.
std::set<int> later_numbers() {
    std::set<int> n = {131, 132, 150, 151, 152, 153, 154, 155};
    for (int i = 140; i <= 145; ++i) n.insert(i);
    for (int i = 160; i <= 171; ++i) n.insert(i);
    return n;
}

TEST(Catalogue, HoldsTheNinetySixNumbersAndTheLaterTexts) {
    std::set<int> game, later;
    for (std::size_t i = 0; i < kCatalogueSize; ++i)
        (is_later_message(kCatalogue[i].number) ? later : game).insert(kCatalogue[i].number);
    EXPECT_EQ(game.size(), 96u);
    EXPECT_EQ(game, expected_numbers());
    EXPECT_EQ(later, later_numbers());
    EXPECT_EQ(kCatalogueSize, game.size() + later.size());
}

TEST(Catalogue, LineEndsAndWidthsFollowTheirUse) {
    std::set<int> all = expected_numbers();
    all.merge(later_numbers());
    for (int n : all) {
        std::string text = get_message(static_cast<uint16_t>(n));
        bool crlf = text.size() >= 2 && text.compare(text.size() - 2, 2, "\r\n") == 0;
        EXPECT_EQ(crlf, n >= 81 && n <= 90) << "message " << n;
        if (n >= 101 && n <= 130) {
            EXPECT_EQ(text.size(), 62u) << "message " << n;
        }
    }
}

TEST(Catalogue, TextsAreCodePage437) {
    // "drücken" and "HÄ ??" carry the CP437 umlauts 0x81 and 0x8E.
    EXPECT_STREQ(get_message(90), "Bitte die Leertaste dr\x81""cken.\r\n");
    EXPECT_STREQ(get_message(65), "H\x8E ??");
    EXPECT_STREQ(get_message(18), "Bitte Deinen Namen eingeben: ");
    EXPECT_STREQ(get_message(80), "INTERNER FEHLER Nr. ");
    EXPECT_STREQ(get_message(110), "im Programm  mit \"ME\"  bezeichnet,  wird  mit den  Pfeiltasten");
}

TEST(GetMessage, SharesOneBuffer) {
    char* first = get_message(10);
    char* second = get_message(11);
    EXPECT_EQ(first, second);
    EXPECT_STREQ(first, "Nein");
}

TEST(GetMessage, GapGivesTheErrorText) {
    EXPECT_STREQ(get_message(9), "** Err: 317 on Msg: 9 **");
    EXPECT_STREQ(get_message(133), "** Err: 317 on Msg: 133 **");
}

// The closing note on the second instructions page: 126 and 128 are blank
// lines, and each paragraph ends before a blank line with its sentence.
TEST(Catalogue, ClosingNoteParagraphsStandWhole) {
    auto trimmed = [](uint16_t n) {
        std::string text = get_message(n);
        return text.substr(0, text.find_last_not_of(' ') + 1);
    };
    EXPECT_EQ(trimmed(126), "");
    EXPECT_EQ(trimmed(128), "");
    for (uint16_t last : {125, 127, 130}) {
        std::string text = trimmed(last);
        ASSERT_FALSE(text.empty()) << "message " << last;
        EXPECT_NE(std::string(".!?").find(text.back()), std::string::npos)
            << "message " << last << " ends its paragraph mid-sentence: " << text;
    }
}

struct FitCase {
    const char* text;
    uint16_t width;
    int16_t mode;
    const char* field;
};

const FitCase kFitCases[] = {
    {"Ja", 4, 2, " Ja "},
    {"Nein", 4, 2, "Nein"},
    {"OK", 4, 2, " OK "},
    {"Name", 20, 0, "Name                "},
    {"Willkommen bei KISTRON", 28, 2, "   Willkommen bei KISTRON   "},
    {"abc", 4, 2, "abc "},
    {"abc", 6, 1, "   abc"},
    {"123456789012345678901234567890", 24, 2, "123456789012345678901234"},
    {"long text", 4, 1, "long"},
    {"", 5, 0, "     "},
    {"anything", 0, 2, ""},
};

TEST(FitText, PadsCutsAndAligns) {
    for (const auto& c : kFitCases) {
        char field[80];
        std::memset(field, 'x', sizeof field);
        fit_text(field, c.text, c.width, c.mode);
        EXPECT_STREQ(field, c.field) << '"' << c.text << "\" width " << c.width << " mode " << c.mode;
    }
}

TEST(FitText, InstructionLineCentredInSixtyFour) {
    char field[65];
    fit_text(field, get_message(101), 64, 2);
    EXPECT_EQ(field[0], ' ');
    EXPECT_EQ(field[63], ' ');
    EXPECT_EQ(std::string(field + 1, 62), std::string(get_message(101)));
}

}  // namespace
