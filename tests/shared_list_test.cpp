// Several nodes see one list: two copies of the built program in one door
// folder. What the second saves shows in the first one's title and H list
// the next time they are drawn, and another player's line that the list
// holds as it was written, a negative level included, stays byte for byte.

#include <gtest/gtest.h>

#include <string>

#include "support/door_session.h"

namespace {

const std::string kOldLine = "Neg,-5,-7\r\n";

TEST(SharedList, ASecondCopysSaveShowsInTheFirstCopysLists) {
    GameDir dir({kOnePushLevel, kOnePushLevel});
    dir.write_scores(kOldLine);

    DoorSession first(dir, {"-nAnna"});
    ASSERT_TRUE(first.wait_for("Weitermachen"));
    // The stored level -5 shows as -4, the leader's as the list holds it.
    ASSERT_TRUE(first.wait_for("Neg"));

    DoorSession second(dir, {"-nBert"});
    ASSERT_TRUE(second.wait_for("Weitermachen"));
    ASSERT_TRUE(second.press("1", "Ebene:   1"));
    ASSERT_TRUE(second.press("6", "Gratulation !!"));
    EXPECT_EQ(dir.scores(), "Bert,1,0\r\n" + kOldLine);

    // A key without a meaning draws the title again: Bert leads now.
    ASSERT_TRUE(first.press("z", "Bert"));

    // In play, the H list holds Bert, Anna (not saved yet) and Neg.
    ASSERT_TRUE(first.press("1", "Ebene:   1"));
    ASSERT_TRUE(first.press("h", "Schritte  "));
    std::string list = first.screen.text();
    std::size_t bert = list.find("Bert"), anna = list.find("Anna ", list.find("Name")),
                neg = list.find("Neg");
    ASSERT_NE(bert, std::string::npos) << list;
    ASSERT_NE(anna, std::string::npos) << list;
    ASSERT_NE(neg, std::string::npos) << list;
    EXPECT_LT(bert, anna);
    EXPECT_LT(anna, neg);
    EXPECT_NE(list.find("-4"), std::string::npos) << list;

    // Bert goes on meanwhile; the first copy's save keeps his new figures.
    ASSERT_TRUE(second.press("o", "Ebene:   2"));
    ASSERT_TRUE(second.press("6", "Gratulation !!"));
    ASSERT_TRUE(first.press(" ", "Meldungen"));
    ASSERT_TRUE(first.press("6", "Gratulation !!"));
    EXPECT_EQ(dir.scores(), "Bert,2,0\r\nAnna,1,0\r\n" + kOldLine);
}

}  // namespace
