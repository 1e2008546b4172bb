#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "main/command_line.h"
#include "platform/console.h"
#include "run/fatal.h"
#include "run/run_state.h"
#include "terminal/output.h"

namespace {

void run(std::vector<std::string> args) {
    args.insert(args.begin(), "kistron");
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    read_command_line(static_cast<int>(args.size()), argv.data());
}

struct Case {
    std::vector<std::string> args;
    const char* name;
    int32_t time_limit;
};

const Case kCases[] = {
    {{}, "", -1},
    {{"-n", "Hans", "Meier", "-r5"}, "Hans Meier", 300},
    {{"-nHans", "Meier"}, "Hans Meier", -1},
    {{"-nHans", "/x"}, "Hans /x", -1},
    {{"/nAnna", "x"}, "Anna x", -1},
    {{"x", "-r2"}, "", 120},
    {{"-r-5"}, "", -300},
    {{"-r"}, "", 0},
    {{"-r1"}, "", 60},
    {{"-r 7abc"}, "", 420},
    {{"-nErst", "-nZweit"}, "Zweit", -1},
    // A name in UTF-8 arrives in CP437; one already in CP437, or one with a
    // character CP437 lacks, stays as it was given.
    {{"-nJ\xC3\xBCrgen", "Gro\xC3\x9F"}, "J\x81rgen Gro\xE1", -1},
    {{"-nJ\x81rgen", "Gro\xE1"}, "J\x81rgen Gro\xE1", -1},
    {{"-n\xC5\x81ukasz", "M\xC3\xBCller"}, "\xC5\x81ukasz M\xC3\xBCller", -1},
    // 32-bit arithmetic: minutes beyond what fits wrap rather than overflow.
    {{"-r35791395"}, "", 2147483700 - 4294967296LL},
    {{"-r99999999999"}, "", static_cast<int32_t>(static_cast<uint32_t>(1215752191u) * 60u)},
};

TEST(CommandLine, OptionsFillTheGameState) {
    for (const auto& c : kCases) {
        this_run = GameState{};
        run(c.args);
        std::string joined;
        for (const auto& a : c.args) joined += a + " ";
        EXPECT_STREQ(this_run.player_name, c.name) << joined;
        EXPECT_EQ(this_run.time_limit, c.time_limit) << joined;
        EXPECT_EQ(this_run.remote, 0);
    }
}

TEST(CommandLine, LongNameIsCutToNinetyNine) {
    this_run = GameState{};
    std::string longname(150, 'a');
    run({"-n" + longname, "bbb"});
    EXPECT_EQ(std::string(this_run.player_name), std::string(99, 'a'));
}

TEST(CommandLine, AUtf8NameIsConvertedBeforeItIsCut) {
    this_run = GameState{};
    std::string umlauts;
    for (int i = 0; i < 60; ++i) umlauts += "\xC3\xBC";
    run({"-n" + umlauts, "bbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbb"});
    EXPECT_EQ(std::string(this_run.player_name), std::string(60, '\x81') + " " + std::string(38, 'b'));
}

struct TrimCase {
    const char* in;
    const char* out;
};

TEST(TrimName, RemovesTrailingBlanksButNeverTheFirstCharacter) {
    const TrimCase cases[] = {{"Hans  \n", "Hans"}, {"    ", " "}, {"\n", "\n"}, {"a b ", "a b"}, {"", ""}};
    for (const auto& c : cases) {
        char name[100];
        std::snprintf(name, sizeof name, "%s", c.in);
        trim_name(name);
        EXPECT_STREQ(name, c.out) << '"' << c.in << '"';
    }
}

void to_stderr(uint8_t byte) { std::fputc(byte, stderr); }

TEST(CommandLineDeathTest, UnknownOptionIsErrorThree) {
    for (const char* bad : {"-N", "-x", "-", "/q"}) {
        EXPECT_EXIT(
            {
                console_sink = to_stderr;
                run({"-r5", bad});
            },
            testing::ExitedWithCode(3), "SYSOP ERROR: Falsche Parameter !!")
            << bad;
    }
}

TEST(FatalExitDeathTest, ScreensForKnownAndUnknownNumbers) {
    console_sink = to_stderr;
    set_error_screen_start(start_error_screen);  // as main hands it in
    EXPECT_EXIT(fatal_exit(7), testing::ExitedWithCode(7),
                "FEHLER:\n\nSYSOP ERROR: Die Highscore-Liste\r\n\nkonnte nicht gesichert werden !!\r\n\n"
                "\nKISTRON \\[-pHandle\\] \\[-nVorname Nachname\\] \\[-rRestzeit\\]\n");
    EXPECT_EXIT(fatal_exit(9), testing::ExitedWithCode(9), "FEHLER:\n\nINTERNER FEHLER Nr.  9\nKISTRON");
    EXPECT_EXIT(fatal_exit(4), testing::ExitedWithCode(4), "\x1b\\[2J.*Der Level fehlt !!\r\n");
}

}  // namespace
