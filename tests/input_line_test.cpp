// The caller's line input: echo, backspace, the limit, ignored bytes.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "support/capture.h"
#include "support/remote_line.h"
#include "support/subprocess.h"
#include "terminal/input.h"

namespace {

using RemoteLineInput = RemoteLineTest;

TEST_F(RemoteLineInput, EchoBackspaceLimitAndIgnoredBytes) {
    struct Case {
        const char* name;
        std::string typed;
        int16_t max;
        std::string line;       // the buffer up to its NUL
        std::string echo;       // what the caller sees
        std::string local;      // what the local console shows
    };
    const Case cases[] = {
        {"a name", "Hans\r", 5, "Hans\n", "Hans\r\n", ""},
        {"bare CR", "\r", 5, "\n", "\r\n", ""},
        {"backspace first does nothing", "\bab\bc\r", 10, "ac\n", "ab\b \bc\r\n", "\b \b"},
        {"DEL works as backspace", "\x7f" "ab\x7f" "c\r", 10, "ac\n", "ab\b \bc\r\n", "\b \b"},
        {"characters past max are ignored", "abcde\r", 3, "abc\n", "abc\r\n", ""},
        {"backspace and CR still work at max", "abc\bd\r", 2, "ad\n", "ab\b \bd\r\n", "\b \b"},
        {"TAB, LF, ESC and high bytes ignored", "\ta\n\x1b[\xc4\xff" "b\r", 10, "a[b\n", "a[b\r\n",
         ""},
        {"NUL ignored", std::string("x\0y\r", 4), 10, "xy\n", "xy\r\n", ""},
    };
    for (const Case& c : cases) {
        // The buffer holds exactly max + 2 bytes; guard bytes behind it.
        char buffer[64];
        std::memset(buffer, 0x5A, sizeof buffer);
        send(c.typed);
        int16_t count = read_remote_line(buffer, c.max);
        EXPECT_EQ(escaped(std::string(buffer)), escaped(c.line)) << c.name;
        EXPECT_EQ(count, static_cast<int16_t>(c.line.size())) << c.name;
        for (int i = c.max + 2; i < static_cast<int>(sizeof buffer); ++i)
            ASSERT_EQ(buffer[i], 0x5A) << c.name << ": written past max + 2 at " << i;
        EXPECT_EQ(escaped(read_until(peer, "\r\n", 5000)), escaped(c.echo)) << c.name;
        EXPECT_EQ(escaped(take_captured()), escaped(c.local)) << c.name;
    }
}

TEST_F(RemoteLineInput, HangUpWhileWaitingEndsWithCode2) {
    // Each death test starts afresh: a forked copy would keep the caller's
    // end open in this process.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            char buffer[8];
            hang_up();
            read_remote_line(buffer, 5);
        },
        ::testing::ExitedWithCode(2), "");
}

}  // namespace
