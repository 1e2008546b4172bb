// One player, one entry: a name handed over with -n in UTF-8, from a board or
// a shell, is the same player as the name typed at the prompt. The built
// program plays three runs in one folder, remote and local.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/door_session.h"
#include "support/pty.h"
#include "support/subprocess.h"

namespace {

const std::string kNameUtf8First = "J\xC3\xBCrgen";
const std::string kNameUtf8Last = "Gro\xC3\x9F";
const std::string kNameCp437 = "J\x81rgen Gro\xE1";

// A local run on a UTF-8 terminal that plays the next level (one push to
// the right) and leaves; `typed` is sent at the name prompt, if it comes.
void play_locally(const GameDir& dir, const std::vector<std::string>& args,
                  const std::string& typed, const std::string& level_shown) {
    SpawnOptions options;
    options.args = {KISTRON_BIN};
    options.args.insert(options.args.end(), args.begin(), args.end());
    options.cwd = dir.path;
    options.env = {"TERM=xterm", "LANG=C.UTF-8", "LC_ALL=C.UTF-8", "KISTRON_CHARSET=",
                   "XDG_RUNTIME_DIR=" + dir.path};
    PtyProcess pty = spawn_in_pty(options);
    ASSERT_GT(pty.pid, 0);
    if (!typed.empty()) {
        ASSERT_NE(read_until(pty.master, "eingeben: ", 5000).find("eingeben: "), std::string::npos);
        write_all(pty.master, typed + "\r");
    }
    // The title greets the player by the name as it was meant.
    std::string title = read_until(pty.master, "Weitermachen", 5000);
    EXPECT_NE(title.find(kNameUtf8First + " " + kNameUtf8Last), std::string::npos);
    write_all(pty.master, "1");
    ASSERT_NE(read_until(pty.master, level_shown, 5000).find(level_shown), std::string::npos);
    write_all(pty.master, "6");
    ASSERT_NE(read_until(pty.master, "Gratulation", 5000).find("Gratulation"), std::string::npos);
    close_pty(pty);
}

TEST(PlayerName, AUtf8NameAndTheSameNameTypedAreOneEntry) {
    GameDir dir({kOnePushLevel, kOnePushLevel, kOnePushLevel, kOnePushLevel});
    dir.write_scores("");

    // A board hands the name over in UTF-8 to a remote run.
    {
        DoorSession door(dir, {"-n" + kNameUtf8First, kNameUtf8Last});
        ASSERT_GT(door.pid, 0);
        ASSERT_TRUE(door.wait_for("Weitermachen"));
        EXPECT_NE(door.screen.text().find("J\xC3\xBCrgen Gro\xC3\x9F"), std::string::npos)
            << door.screen.text();
        ASSERT_TRUE(door.press("1", "Ebene:   1"));
        ASSERT_TRUE(door.press("6", "Gratulation"));
        door.hang_up();
        door.wait_exit_code();
    }
    EXPECT_EQ(dir.scores(), kNameCp437 + ",1,0\r\n");

    // The same player types the name at a local UTF-8 terminal and goes on
    // where the remote run stopped.
    play_locally(dir, {}, kNameUtf8First + " " + kNameUtf8Last, "Ebene:   2");
    EXPECT_EQ(dir.scores(), kNameCp437 + ",2,0\r\n");

    // And once more with -n from a UTF-8 shell.
    play_locally(dir, {"-n" + kNameUtf8First, kNameUtf8Last}, "", "Ebene:   3");
    EXPECT_EQ(dir.scores(), kNameCp437 + ",3,0\r\n");
}

}  // namespace
