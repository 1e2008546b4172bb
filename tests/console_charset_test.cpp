// The local console's character set on a real pseudo-terminal: the locale
// decides unless KISTRON_CHARSET says cp437 or utf8, for the screen and for
// the keys typed alike.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/door_session.h"
#include "support/pty.h"
#include "support/subprocess.h"

namespace {

// "▓" of the title picture, and the name Jürgen, in both forms.
const std::string kShadeCp437 = "\xb2";
const std::string kShadeUtf8 = "\xe2\x96\x93";
const std::string kNameCp437 = "J\x81rgen";
const std::string kNameUtf8 = "J\xc3\xbcrgen";

struct CharsetCase {
    const char* name;
    const char* locale;   // LANG and LC_ALL
    const char* charset;  // KISTRON_CHARSET, "" for none
    bool utf8;            // what the console must speak
    const char* warning;  // on standard error, or nullptr
};

const CharsetCase kCases[] = {
    {"C locale", "C", "", false, nullptr},
    {"UTF-8 locale", "C.UTF-8", "", true, nullptr},
    {"utf8 over the C locale", "C", "utf8", true, nullptr},
    {"cp437 over a UTF-8 locale", "C.UTF-8", "cp437", false, nullptr},
    // Case and a hyphen do not matter.
    {"UTF-8 over the C locale", "C", "UTF-8", true, nullptr},
    {"utf-8 over the C locale", "C", "utf-8", true, nullptr},
    {"CP437 over a UTF-8 locale", "C.UTF-8", "CP437", false, nullptr},
    {"an unknown value with a hyphen", "C", "utf-16", false,
     "KISTRON_CHARSET=utf-16 is neither cp437 nor utf8"},
    {"an unknown value leaves it to the locale", "C.UTF-8", "latin1", true,
     "KISTRON_CHARSET=latin1 is neither cp437 nor utf8"},
};

TEST(ConsoleCharset, TheSettingOverridesTheLocaleForScreenAndKeys) {
    for (const CharsetCase& c : kCases) {
        GameDir dir({kOnePushLevel, kOnePushLevel});
        dir.write_scores("");
        SpawnOptions options;
        options.args = {KISTRON_BIN};
        options.cwd = dir.path;
        options.env = {"TERM=xterm", std::string("LANG=") + c.locale,
                       std::string("LC_ALL=") + c.locale,
                       std::string("KISTRON_CHARSET=") + c.charset, "XDG_RUNTIME_DIR=" + dir.path};
        PtyProcess pty = spawn_in_pty(options);
        ASSERT_GT(pty.pid, 0) << c.name;

        std::string seen = read_until(pty.master, "eingeben: ", 5000);
        ASSERT_NE(seen.find("eingeben: "), std::string::npos) << c.name;
        if (c.warning != nullptr) {
            EXPECT_NE(seen.find(c.warning), std::string::npos) << c.name << ": " << seen;
        }
        // The player types the name in the terminal's own character set.
        write_all(pty.master, (c.utf8 ? kNameUtf8 : kNameCp437) + "\r");
        seen = read_until(pty.master, "Weitermachen", 5000);
        ASSERT_NE(seen.find("Weitermachen"), std::string::npos) << c.name;

        const std::string& shade = c.utf8 ? kShadeUtf8 : kShadeCp437;
        const std::string& other = c.utf8 ? kShadeCp437 : kShadeUtf8;
        EXPECT_NE(seen.find(shade), std::string::npos) << c.name;
        EXPECT_EQ(seen.find(other), std::string::npos) << c.name;
        EXPECT_NE(seen.find(c.utf8 ? kNameUtf8 : kNameCp437), std::string::npos) << c.name;

        // Whichever way it was typed, the list keeps the name in CP437.
        write_all(pty.master, "1");
        ASSERT_NE(read_until(pty.master, "Meldungen", 5000).find("Meldungen"), std::string::npos)
            << c.name;
        write_all(pty.master, "6");
        ASSERT_NE(read_until(pty.master, "Gratulation", 5000).find("Gratulation"),
                  std::string::npos)
            << c.name;
        EXPECT_EQ(dir.scores(), kNameCp437 + ",1,0\r\n") << c.name;
        close_pty(pty);
    }
}

}  // namespace
