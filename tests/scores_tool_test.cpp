// kistron-scores as a sysop runs it: a subprocess on a door directory's list,
// also while games on other nodes save into the same list.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "run/run_state.h"
#include "highscore/highscore.h"
#include "support/fresh_run.h"
#include "support/list_lines.h"
#include "support/lock_holder.h"
#include "support/subprocess.h"
#include "support/temp_dir.h"
#include "support/vterm_screen.h"

namespace {

namespace fs = std::filesystem;

const std::string kScores = KISTRON_BUILD_DIR "/kistron-scores";
constexpr int kPatienceMs = 20000;

// Ranked as the game writes it; "J\x94rg" is Jörg in CP437, "Smith%2C J" the
// escaped "Smith, J".
const std::string kList =
    "Carl,7,1500\r\nBert,7,2000\r\nAnna,5,900\r\nSmith%2C J,2,30\r\nJ\x94rg,1,10\r\n";

std::string file_text(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

CapturedRun scores(const fs::path& cwd, const std::vector<std::string>& args,
                   const std::vector<std::string>& env = {}) {
    SpawnOptions options;
    options.args = {kScores};
    options.args.insert(options.args.end(), args.begin(), args.end());
    options.cwd = cwd.string();
    options.env = env;
    return run_captured(options, kPatienceMs);
}

class ScoresTool : public ::testing::Test {
protected:
    TempDir door;
    fs::path list = door / "kistron.scr";
};

TEST_F(ScoresTool, ListRemoveRenameReset) {
    struct Case {
        std::vector<std::string> args;
        int code;
        std::string list_after;  // "" for unchanged
        std::string out;         // the whole standard output
        std::string err;         // a part of standard error, "" for none at all
        std::vector<std::string> env = {};
    };
    const std::string table_utf8 =
        "rank solved      steps  name\n"
        "   1      7       1500  Carl\n"
        "   2      7       2000  Bert\n"
        "   3      5        900  Anna\n"
        "   4      2         30  Smith, J\n"
        "   5      1         10  J\xc3\xb6rg\n";
    std::string table_cp437 = table_utf8;
    table_cp437.replace(table_cp437.find("J\xc3\xb6rg"), 5, "J\x94rg");
    const std::vector<Case> cases = {
        {{"list"}, 0, "", table_utf8, "", {"KISTRON_CHARSET=utf8"}},
        {{"list"}, 0, "", table_cp437, "", {"KISTRON_CHARSET=cp437"}},
        {{"remove", "Bert"},
         0,
         "Carl,7,1500\r\nAnna,5,900\r\nSmith%2C J,2,30\r\nJ\x94rg,1,10\r\n",
         "",
         ""},
        // A name in UTF-8 finds its CP437 entry, as a -n name does in the game.
        {{"remove", "J\xc3\xb6rg"},
         0,
         "Carl,7,1500\r\nBert,7,2000\r\nAnna,5,900\r\nSmith%2C J,2,30\r\n",
         "",
         ""},
        {{"remove", "bert"}, 1, "", "", "no entry named \"bert\""},
        {{"rename", "Smith, J", "Smith"},
         0,
         "Carl,7,1500\r\nBert,7,2000\r\nAnna,5,900\r\nSmith,2,30\r\nJ\x94rg,1,10\r\n",
         "",
         ""},
        {{"rename", "Anna", "Jo, Anne"},
         0,
         "Carl,7,1500\r\nBert,7,2000\r\nJo%2C Anne,5,900\r\nSmith%2C J,2,30\r\nJ\x94rg,1,10\r\n",
         "",
         ""},
        {{"rename", "Anna", "Carl"}, 1, "", "", "an entry named \"Carl\" exists already"},
        {{"rename", "Zed", "Zeta"}, 1, "", "", "no entry named \"Zed\""},
        {{"rename", "Anna", std::string(70, 'x')}, 64, "", "", "longer than 69 bytes"},
        {{"rename", "Anna", "A\x1b[2JB"}, 64, "", "", "control character"},
        {{"rename", "Anna", ""}, 64, "", "", "the new name is empty"},
        {{"reset"}, 0, "\x01", "", ""},  // "\x01": the empty list
        {{"bulletin", "--text", "kistron.scr"}, 73, "", "", "is the highscore list itself"},
    };
    for (const auto& c : cases) {
        std::string shown;
        for (const auto& arg : c.args) shown += " " + arg;
        SCOPED_TRACE(shown);
        std::ofstream(list, std::ios::binary | std::ios::trunc) << kList;
        CapturedRun run = scores(door.path(), c.args, c.env);
        EXPECT_EQ(run.code, c.code);
        EXPECT_EQ(run.out, c.out);
        if (c.err.empty()) {
            EXPECT_EQ(run.err, "");
        } else {
            EXPECT_NE(run.err.find(c.err), std::string::npos) << run.err;
        }
        std::string want = c.list_after.empty() ? kList : c.list_after == "\x01" ? "" : c.list_after;
        EXPECT_EQ(file_text(list), want);
        EXPECT_FALSE(fs::exists(door / "kistron.scr.new"));
    }
}

// A list that cannot be read is reported with its path and cause and left as
// it is; a missing one is reported, and only reset makes one.
TEST_F(ScoresTool, UnreadableOrMissingList) {
    const std::vector<std::vector<std::string>> commands = {
        {"list"}, {"remove", "Anna"}, {"rename", "Anna", "Ann"}, {"reset"},
        {"bulletin", "--ansi", "b.ans", "--text", "b.txt"}};
    fs::create_directory(list);
    std::ofstream(list / "keep") << "the sysop's own";
    for (const auto& args : commands) {
        SCOPED_TRACE(args[0] + " on a folder");
        CapturedRun run = scores(door.path(), args);
        EXPECT_EQ(run.code, 66);
        EXPECT_NE(run.err.find(list.string() + ": cannot read the list: Is a directory"),
                  std::string::npos)
            << run.err;
        EXPECT_TRUE(fs::is_directory(list));
        EXPECT_EQ(file_text(list / "keep"), "the sysop's own");
        EXPECT_FALSE(fs::exists(door / "b.ans"));
    }
    fs::remove_all(list);
    for (const auto& args : commands) {
        SCOPED_TRACE(args[0] + " without a list");
        CapturedRun run = scores(door.path(), args);
        if (args[0] == "reset") {
            EXPECT_EQ(run.code, 0) << run.err;
            EXPECT_EQ(file_text(list), "");
            fs::remove(list);
        } else {
            EXPECT_EQ(run.code, 66);
            EXPECT_NE(run.err.find(list.string() + ": no highscore list here"), std::string::npos)
                << run.err;
            EXPECT_FALSE(fs::exists(list));
        }
    }
    CapturedRun run = scores(door.path(), {"--dir", (door / "nowhere").string(), "list"});
    EXPECT_EQ(run.code, 66);
    EXPECT_NE(run.err.find("nowhere: cannot use it: No such file or directory"), std::string::npos)
        << run.err;
}

// A list whose lock another process holds is left as it is: every command
// that changes it, or writes bulletins from it, gives up after the game's
// short wait with exit 75 and names the lock; listing needs no exclusive lock.
TEST_F(ScoresTool, AListHeldLockedIsLeftAlone) {
    std::ofstream(list, std::ios::binary) << kList;
    std::ofstream(door / "kistron.scr.lock");
    // As the game makes it for this list: a wider one would be replaced.
    fs::permissions(door / "kistron.scr.lock", fs::perms(0600));
    pid_t holder = hold_lock((door / "kistron.scr.lock").string());
    ASSERT_GT(holder, 0);
    const std::vector<std::vector<std::string>> changes = {
        {"remove", "Anna"}, {"rename", "Anna", "Ann"}, {"reset"}};
    for (const auto& args : changes) {
        SCOPED_TRACE(args[0]);
        CapturedRun run = scores(door.path(), args);
        EXPECT_EQ(run.code, 75) << run.err;
        EXPECT_NE(run.err.find((door / "kistron.scr.lock").string()), std::string::npos) << run.err;
        EXPECT_EQ(file_text(list), kList);
    }
    CapturedRun listed = scores(door.path(), {"list"});
    EXPECT_EQ(listed.code, 0) << listed.err;
    EXPECT_NE(listed.out.find("Carl"), std::string::npos) << listed.out;
    kill(holder, SIGKILL);
    wait_exit(holder, 5000);
    CapturedRun removed = scores(door.path(), {"remove", "Anna"});
    EXPECT_EQ(removed.code, 0) << removed.err;
    EXPECT_EQ(file_text(list).find("Anna,"), std::string::npos);
}

// The date is the only part that changes from run to run:
// "DD.MM.YYYY HH:MM" becomes "DATE".
// (No std::regex: GCC's warnings about it break the -Werror sanitizer build.)
std::string without_date(std::string text) {
    const std::string shape = "00.00.0000 00:00";
    for (size_t at = 0; at + shape.size() <= text.size(); ++at) {
        bool whole = true;
        for (size_t i = 0; whole && i < shape.size(); ++i) {
            char c = text[at + i];
            whole = shape[i] == '0' ? c >= '0' && c <= '9' : c == shape[i];
        }
        if (whole) text.replace(at, shape.size(), "DATE");
    }
    return text;
}

TEST_F(ScoresTool, Bulletins) {
    std::ofstream(list, std::ios::binary) << kList;
    // Started elsewhere: the bulletins go where they are named from there.
    TempDir elsewhere;
    CapturedRun run = scores(elsewhere.path(), {"--dir", door.path(), "bulletin", "--top", "3",
                                                "--ansi", "top.ans", "--text", "top.txt"});
    ASSERT_EQ(run.code, 0) << run.err;
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(file_text(list), kList);

    EXPECT_EQ(without_date(file_text(elsewhere / "top.txt")),
              "KISTRON - die Besten, Stand DATE\r\n"
              "\r\n"
              "   Nr  Name                                              Ebene  Schritte\r\n"
              "  ---  ------------------------------------------------  -----  --------\r\n"
              "    1  Carl                                                  8      1500\r\n"
              "    2  Bert                                                  8      2000\r\n"
              "    3  Anna                                                  6       900\r\n");

    std::string ansi = file_text(elsewhere / "top.ans");
    EXPECT_TRUE(ansi.starts_with("\x1b[0m\x1b[2J\x1b[H"));
    EXPECT_TRUE(ansi.ends_with("\x1b[0m\r\n"));
    VtermScreen screen;
    screen.feed_cp437(ansi);
    EXPECT_EQ(without_date(screen.text()),
              "\n"
              "  KISTRON - die Besten, Stand DATE\n"
              "\n"
              " ╔═════╤══════════════════════════════════════════════════╤═══════╤══════════╗\n"
              " ║  Nr │ Name                                             │ Ebene │ Schritte ║\n"
              " ╟─────┼──────────────────────────────────────────────────┼───────┼──────────╢\n"
              " ║   1 │ Carl                                             │     8 │     1500 ║\n"
              " ║   2 │ Bert                                             │     8 │     2000 ║\n"
              " ║   3 │ Anna                                             │     6 │      900 ║\n"
              " ╚═════╧══════════════════════════════════════════════════╧═══════╧══════════╝\n" +
                  std::string(14, '\n'));
    EXPECT_EQ(screen.cell(3, 6).fg, 3);   // the rank in yellow
    EXPECT_TRUE(screen.cell(3, 6).bold);
    EXPECT_EQ(screen.cell(8, 6).fg, 7);   // the name in white
    EXPECT_EQ(screen.cell(1, 6).fg, 6);   // the frame in cyan

    // All 200 fit; an empty list says so. Names with control bytes cannot
    // reach the board's callers as sequences.
    std::ofstream(list, std::ios::binary | std::ios::trunc) << "Eve%1B[2J,3,3\r\n";
    run = scores(door.path(), {"bulletin", "--top", "200", "--ansi", "top.ans"});
    ASSERT_EQ(run.code, 0) << run.err;
    screen.feed_cp437(file_text(door / "top.ans"));
    EXPECT_EQ(screen.text_at(1, 6, 20), "║   1 │ Eve?[2J     ");
    std::ofstream(list, std::ios::binary | std::ios::trunc);
    run = scores(door.path(), {"bulletin", "--text", "top.txt"});
    ASSERT_EQ(run.code, 0) << run.err;
    EXPECT_NE(file_text(door / "top.txt").find("       Noch kein Eintrag.\r\n"), std::string::npos);
}

// The bulletins speak the door directory's message file: the German file
// gives the built-in bytes, the English one its texts in the same frame.
TEST_F(ScoresTool, BulletinsInTheMessageFilesLanguage) {
    std::ofstream(list, std::ios::binary) << kList;
    auto bulletins = [&](const std::string& language) {
        if (language.empty())
            fs::remove(door / "kistron.msg");
        else
            fs::copy_file(KISTRON_SOURCE_DIR "/languages/" + language + ".msg", door / "kistron.msg",
                          fs::copy_options::overwrite_existing);
        CapturedRun run = scores(door.path(), {"bulletin", "--ansi", "b.ans", "--text", "b.txt"});
        EXPECT_EQ(run.code, 0) << run.err;
        EXPECT_EQ(run.err, "");
        return without_date(file_text(door / "b.ans")) + without_date(file_text(door / "b.txt"));
    };
    std::string built_in = bulletins("");
    EXPECT_EQ(bulletins("german"), built_in);

    bulletins("english");
    VtermScreen english, german;
    english.feed_cp437(file_text(door / "b.ans"));
    fs::remove(door / "kistron.msg");
    bulletins("");
    german.feed_cp437(file_text(door / "b.ans"));
    EXPECT_EQ(without_date(english.row(1)), "  KISTRON - the best, as of DATE" + std::string(36, ' '));
    EXPECT_EQ(english.text_at(1, 4, 77),
              "║ No. │ Name                                             │ Level │    Steps ║");
    for (int y = 0; y < 24; ++y) {
        for (int x = 0; x < 80; ++x) {
            if (german.cell(x, y).ch < 0x2500 || german.cell(x, y).ch > 0x257F) continue;
            EXPECT_EQ(english.cell(x, y).ch, german.cell(x, y).ch) << x << ", " << y;
        }
    }

    fs::copy_file(KISTRON_SOURCE_DIR "/languages/english.msg", door / "kistron.msg");
    std::ofstream(list, std::ios::binary | std::ios::trunc);
    CapturedRun run = scores(door.path(), {"bulletin", "--ansi", "b.ans", "--text", "b.txt"});
    ASSERT_EQ(run.code, 0) << run.err;
    EXPECT_EQ(without_date(file_text(door / "b.txt")),
              "KISTRON - the best, as of DATE\r\n\r\n"
              "  No.  Name                                              Level     Steps\r\n"
              "  ---  ------------------------------------------------  -----  --------\r\n"
              "       No entry yet.\r\n");
}

// A node's game in a child: `rounds` solved levels saved one after the
// other, then, once `go` is closed, one more. Ends 0 when every save worked.
[[noreturn]] void play_node(int node, int rounds, int go) {
    set_player("Node" + std::to_string(node));
    reset_highscore_store();
    if (load_highscores() != 1) _exit(2);
    for (int round = 1; round <= rounds + 1; ++round) {
        if (round == rounds + 1) {
            char byte;
            if (read(go, &byte, 1) != 0) _exit(3);
        }
        HighscoreEntry& own = highscores.entries[highscores.player_index];
        own.level = static_cast<int16_t>(round);
        own.steps = node * 1000 + round;
        rank_table();
        if (save_highscores() != 1) _exit(4);
    }
    _exit(0);
}

struct Nodes {
    std::vector<pid_t> children;
    int go[2] = {-1, -1};

    void start(int count, int rounds) {
        ASSERT_EQ(pipe(go), 0);
        for (int node = 0; node < count; ++node) {
            pid_t child = fork();
            if (child == 0) {
                close(go[1]);
                play_node(node, rounds, go[0]);
            }
            children.push_back(child);
        }
        close(go[0]);
    }
    // Lets every node make its last save and waits for them all.
    void finish() {
        close(go[1]);
        for (pid_t child : children) {
            int status = 0;
            waitpid(child, &status, 0);
            EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
        }
    }
};

std::map<std::string, std::pair<long, long>> entries_of(const std::string& bytes) {
    std::vector<ListLine> lines;
    EXPECT_TRUE(split_list(bytes, &lines)) << "a torn list:\n" << bytes;
    std::map<std::string, std::pair<long, long>> entries;
    for (const auto& line : lines) {
        EXPECT_TRUE(entries.emplace(line.name, std::pair{line.level, line.steps}).second)
            << line.name << " twice";
    }
    return entries;
}

// Six nodes save level after level while the sysop removes, renames, writes
// bulletins and finally resets: every save and every change is in the list
// at the end, and the list is whole whenever anyone looks.
TEST_F(ScoresTool, ChangesWhileNodesSave) {
    constexpr int kNodes = 6, kRounds = 40;
    CurrentTempDir here;  // the nodes' door directory
    std::ofstream("kistron.scr", std::ios::binary) << "Old1,40,5\r\nOld2,3,50\r\nOld3,0,0\r\n";

    Nodes nodes;
    nodes.start(kNodes, kRounds);
    EXPECT_EQ(scores(here.path(), {"remove", "Old1"}).code, 0);
    for (int i = 0; i < 5; ++i) {
        entries_of(file_text("kistron.scr"));
        CapturedRun run = scores(here.path(), {"bulletin", "--ansi", "b.ans", "--text", "b.txt"});
        EXPECT_EQ(run.code, 0) << run.err;
        EXPECT_TRUE(file_text("b.ans").ends_with("\x1b[0m\r\n"));
        EXPECT_NE(file_text("b.txt").find("  ---  "), std::string::npos);
    }
    EXPECT_EQ(scores(here.path(), {"rename", "Old2", "Renamed"}).code, 0);
    nodes.finish();

    std::map<std::string, std::pair<long, long>> want = {{"Old3", {0, 0}},
                                                         {"Renamed", {3, 50}}};
    for (int node = 0; node < kNodes; ++node)
        want["Node" + std::to_string(node)] = {kRounds + 1, node * 1000 + kRounds + 1};
    EXPECT_EQ(entries_of(file_text("kistron.scr")), want);

    // A reset while they play: each node's next save brings its entry back.
    Nodes again;
    again.start(kNodes, kRounds);
    EXPECT_EQ(scores(here.path(), {"reset"}).code, 0);
    entries_of(file_text("kistron.scr"));
    again.finish();
    want.erase("Old3");
    want.erase("Renamed");
    EXPECT_EQ(entries_of(file_text("kistron.scr")), want);
    EXPECT_FALSE(fs::exists("kistron.scr.new"));
}

}  // namespace
