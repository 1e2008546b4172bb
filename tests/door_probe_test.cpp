// kistron-door asks the caller's terminal what it is before the door starts:
// against a terminal emulator (libvterm) that answers, as a UTF-8 or a CP437
// terminal, and against a line where nothing answers. The door is a fake
// that writes a CP437 block to its line.

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "support/answering_terminal.h"
#include "support/subprocess.h"
#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;

const std::string kLauncher = KISTRON_BUILD_DIR "/kistron-door";

const char* const kBlockDoor =
    "#!/bin/bash\n"
    "printf 'door \\xdb\\r\\n' >&\"${1#-p}\"\n";

struct Case {
    const char* what;
    bool answers, utf8;
    std::vector<std::string> options;
    int code;
    std::string probes;   // what the launcher asked, before anything else
    std::string door;     // the door's bytes as the caller gets them ("" for no door)
    std::string row;      // the caller's first row afterwards
};

TEST(DoorProbe, AsksTheTerminalAndTranslatesForUtf8) {
    TempDir temp;
    fs::path dir = temp.path(), door = dir / "fake-door", drop = dir / "DOOR32.SYS";
    std::ofstream(door) << kBlockDoor;
    fs::permissions(door, fs::perms::owner_all);
    const std::string ask = "\x1b[6n", ask_utf8 = "\xc3\xa9\x1b[6n";
    const std::string back = "\x1b[1;1H\x1b[K";  // the cursor back, the character erased
    const Case cases[] = {
        {"UTF-8 terminal, --translate auto: translated", true, true, {"--translate", "auto"}, 0,
         ask + ask_utf8 + back, "door \xe2\x96\x88\r\n", "door \xe2\x96\x88"},
        {"CP437 terminal, --translate auto: as it is", true, false, {"--translate", "auto"}, 0,
         ask + ask_utf8 + back, "door \xdb\r\n", ""},
        {"UTF-8 terminal, no translation asked: only whether it is ANSI", true, true, {}, 0, ask,
         "door \xdb\r\n", ""},
        {"--translate yes", true, false, {"--translate", "yes"}, 0, ask,
         "door \xe2\x96\x88\r\n", ""},
        {"nothing answers: one plain line, no door", false, true, {}, 76, ask,
         "\r\nKISTRON braucht ein ANSI-Terminal. KISTRON needs an ANSI terminal.\r\n", ""},
        {"--no-probe: nothing asked", false, true, {"--no-probe"}, 0, "", "door \xdb\r\n", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        int line[2];
        ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, line), 0);
        std::ofstream(drop) << "2\n" << line[1] << "\n38400\nB\n1\nHans\nHansi\n10\n30\n1\n1\n";
        CallerTerminal caller(line[0], c.answers, c.utf8);
        SpawnOptions launch;
        launch.args = {kLauncher, "--door", door.string()};
        launch.args.insert(launch.args.end(), c.options.begin(), c.options.end());
        launch.args.push_back(drop.string());
        launch.inherit_fds = {line[1]};
        CapturedRun run = run_captured(launch, 20000);
        close(line[1]);
        caller.finish();
        EXPECT_EQ(run.code, c.code) << run.err;
        EXPECT_EQ(caller.received, c.probes + c.door);
        if (!c.row.empty()) {
            EXPECT_EQ(caller.screen_row, c.row);
        }
        if (c.code == 76) {
            EXPECT_NE(run.err.find("did not answer as an ANSI terminal"), std::string::npos)
                << run.err;
        }
    }
}

}  // namespace
