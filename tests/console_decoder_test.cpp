// What terminals send for their keys, turned into the console's codes.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/key_decoder.h"
#include "support/capture.h"

namespace {

// A step: bytes in, or (when bytes is empty) the time since the last byte.
struct Step {
    std::string bytes;
    int wait_ms = 0;
};

std::string run(std::vector<Step> steps, bool utf8 = false) {
    KeyDecoder decoder;
    decoder.utf8 = utf8;
    std::string out;
    auto take = [&](const ConsoleCodes& codes) {
        for (int i = 0; i < codes.count; ++i) out.push_back(static_cast<char>(codes.code[i]));
    };
    for (const Step& step : steps) {
        ConsoleCodes codes;
        if (step.bytes.empty())
            decode_timeout(decoder, step.wait_ms, codes);
        else
            for (char c : step.bytes) decode_byte(decoder, static_cast<uint8_t>(c), codes);
        take(codes);
    }
    return out;
}

std::string key(int prefix, int scan) {
    return std::string{static_cast<char>(prefix), static_cast<char>(scan)};
}

struct Case {
    const char* name;
    std::string input;
    std::string expected;
};

TEST(ConsoleDecoder, KeysFromTerminalSequences) {
    const std::string grey(1, '\xE0');
    const Case cases[] = {
        {"plain letters", "aZ", "aZ"},
        {"enter", "\r", "\r"},
        {"backspace as DEL", "\x7f", "\b"},
        {"backspace as BS", "\b", "\b"},
        {"ctrl+r", "\x12", "\x12"},
        {"up csi", "\x1b[A", key(224, 72)},
        {"down csi", "\x1b[B", key(224, 80)},
        {"right csi", "\x1b[C", key(224, 77)},
        {"left csi", "\x1b[D", key(224, 75)},
        {"up ss3", "\x1bOA", key(224, 72)},
        {"down ss3", "\x1bOB", key(224, 80)},
        {"right ss3", "\x1bOC", key(224, 77)},
        {"left ss3", "\x1bOD", key(224, 75)},
        {"home", "\x1b[H", key(224, 71)},
        {"home vt", "\x1b[1~", key(224, 71)},
        {"end ss3", "\x1bOF", key(224, 79)},
        {"end vt", "\x1b[4~", key(224, 79)},
        {"insert", "\x1b[2~", key(224, 82)},
        {"delete", "\x1b[3~", key(224, 83)},
        {"page up", "\x1b[5~", key(224, 73)},
        {"page down", "\x1b[6~", key(224, 81)},
        {"f1 xterm", "\x1bOP", key(0, 59)},
        {"f4 xterm", "\x1bOS", key(0, 62)},
        {"f1 vt", "\x1b[11~", key(0, 59)},
        {"f5", "\x1b[15~", key(0, 63)},
        {"f6", "\x1b[17~", key(0, 64)},
        {"f10", "\x1b[21~", key(0, 68)},
        {"f11", "\x1b[23~", key(0, 133)},
        {"f12", "\x1b[24~", key(0, 134)},
        {"f1 linux console", "\x1b[[A", key(0, 59)},
        {"f5 linux console", "\x1b[[E", key(0, 63)},
        {"shift+tab", "\x1b[Z", key(0, 15)},
        {"alt+a", "\x1b" "a", key(0, 30)},
        {"alt+x", "\x1bx", key(0, 45)},
        {"alt+shift+x", "\x1bX", key(0, 45)},
        {"alt+1", "\x1b" "1", key(0, 120)},
        {"ctrl+space", std::string(1, '\0'), key(0, 3)},
        {"alt+punctuation", "\x1b.", "?"},
        {"ctrl+up is unknown", "\x1b[1;5A", "?"},
        {"unknown final", "\x1b[99x", "?"},
        {"unknown tilde", "\x1b[99~", "?"},
        {"unknown ss3", "\x1bOx", "?"},
        {"unknown linux console", "\x1b[[Z", "?"},
        {"unknown then keys", "\x1b[7;3;5qab", "?ab"},
        {"overlong parameters", "\x1b[" + std::string(40, '1') + "~z", "?z"},
        {"control byte ends a sequence", "\x1b[1\rx", "?\rx"},
        {"esc esc then sequence", "\x1b\x1b[A", "\x1b" + key(224, 72)},
        {"keys in a row", "a\x1b[Ab\x1bOPc", "a" + key(224, 72) + "b" + key(0, 59) + "c"},
        {"raw 224 is not a prefix", "\xE0", "?"},
        {"raw cp437 byte", "\x84", "\x84"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(escaped(run({{c.input}})), escaped(c.expected)) << c.name;
}

TEST(ConsoleDecoder, EscAloneOnlyAfterItsTimeout) {
    EXPECT_EQ(run({{"\x1b"}}), "") << "still waiting";
    EXPECT_EQ(run({{"\x1b"}, {"", kEscTimeoutMs - 1}}), "");
    EXPECT_EQ(run({{"\x1b"}, {"", kEscTimeoutMs}}), "\x1b");
    EXPECT_EQ(escaped(run({{"\x1b"}, {"", kEscTimeoutMs - 1}, {"[A"}})), escaped(key(224, 72)))
        << "a sequence that arrives in pieces before the time-out";
    EXPECT_EQ(run({{"\x1b"}, {"", kEscTimeoutMs}, {"a"}}), "\x1b" "a")
        << "after the time-out the next byte is a key of its own";
    EXPECT_EQ(run({{"\x1b["}, {"", kEscTimeoutMs}, {"A"}}), "?A")
        << "a cut-off sequence is one unknown key";
    EXPECT_EQ(run({{"a"}, {"", 1000}}), "a") << "nothing pending, nothing to time out";

    KeyDecoder decoder;
    ConsoleCodes codes;
    decode_byte(decoder, 27, codes);
    EXPECT_TRUE(decode_pending(decoder));
    decode_timeout(decoder, kEscTimeoutMs, codes);
    EXPECT_FALSE(decode_pending(decoder));
}

TEST(ConsoleDecoder, Utf8CharactersBecomeCodePage437) {
    const Case cases[] = {
        {"a umlaut", "\xC3\xA4", "\x84"},
        {"sharp s", "\xC3\x9F", "\xE1"},
        {"block", "\xE2\x96\x88", "\xDB"},
        {"alpha would read as a prefix", "\xCE\xB1", "?"},
        {"not in cp437", "\xE2\x82\xAC", "?"},
        {"stray continuation", "\x80z", "?z"},
        {"cut short", "\xC3z", "?z"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(escaped(run({{c.input}}, true)), escaped(c.expected)) << c.name;
    EXPECT_EQ(run({{"\xC3"}, {"", kEscTimeoutMs}}, true), "?");
}

}  // namespace
