#include "highscore/highscore.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <climits>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "run/run_state.h"
#include "support/fresh_run.h"
#include "support/temp_dir.h"

namespace {

void write_file(const std::string& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
}

std::string read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

struct Figures {
    std::string name;
    int level;
    int steps;
    bool operator==(const Figures&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Figures& f) {
    return out << '"' << f.name << "\"," << f.level << ',' << f.steps;
}

std::vector<Figures> table_entries() {
    std::vector<Figures> all;
    for (int i = 0; i < highscores.count; ++i) {
        const HighscoreEntry& e = highscores.entries[i];
        all.push_back({e.name, e.level, e.steps});
    }
    return all;
}

HighscoreEntry& own_entry() { return highscores.entries[highscores.player_index]; }

// The game's part after a solved level: the entry takes the level and the
// steps, the table is ranked and saved.
int16_t solve_level(int16_t level, int32_t steps) {
    own_entry().level = level;
    own_entry().steps = steps;
    this_run.level = static_cast<int16_t>(level + 1);
    this_run.steps = steps;
    rank_table();
    return save_highscores();
}

const char kThree[] = "Anna,5,900\r\nBert,7,2000\r\nCarl,7,1500\r\n";

// Every test in a fresh directory of its own, with player Zed, and with the
// run's state as a fresh process has it: tests before it in the same process
// leave a table and a remembered own entry behind.
class Highscore : public ::testing::Test {
protected:
    void SetUp() override {
        start_fresh_run("Zed");
    }
    CurrentTempDir dir_;
};

TEST_F(Highscore, LoadRanksTheListAndTakesTheLeader) {
    write_file("kistron.scr", kThree);
    ASSERT_EQ(load_highscores(), 1);
    std::vector<Figures> want = {
        {"Carl", 7, 1500}, {"Bert", 7, 2000}, {"Anna", 5, 900}, {"Zed", 0, 0}};
    EXPECT_EQ(table_entries(), want);
    EXPECT_STREQ(highscores.leader_name, "Carl");
    EXPECT_EQ(highscores.leader_level, 8);
    EXPECT_EQ(highscores.leader_steps, 1500);
}

TEST_F(Highscore, FindsTheReturningPlayerByExactNameOnly) {
    const struct {
        const char* file;
        const char* player;
        int index, count, level, steps;
        const char* leader;
    } cases[] = {
        {kThree, "Bert", 1, 3, 8, 2000, "Carl"},
        {kThree, "Dora", 3, 4, 1, 0, "Carl"},
        {kThree, "bert", 3, 4, 1, 0, "Carl"},
        {"Anna,5,900\r\n !! Bert,7,2000\r\n", "Bert", 2, 3, 1, 0, " !! Bert"},
        {"Anna,5,900\r\nBert ,7,2000\r\n", "Bert", 2, 3, 1, 0, "Bert "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.player);
        write_file("kistron.scr", c.file);
        set_player(c.player);
        this_run.level = this_run.entry_level = 33;
        this_run.steps = 33;
        ASSERT_EQ(load_highscores(), 1);
        EXPECT_EQ(highscores.player_index, c.index);
        EXPECT_EQ(highscores.count, c.count);
        EXPECT_EQ(this_run.level, c.level);
        EXPECT_EQ(this_run.entry_level, c.level);
        EXPECT_EQ(this_run.steps, c.steps);
        EXPECT_STREQ(own_entry().name, c.player);
        EXPECT_EQ(own_entry().level, c.level - 1);
        EXPECT_STREQ(highscores.leader_name, c.leader);
    }
}

TEST_F(Highscore, EmptyFileMakesThePlayerTheFirstEntry) {
    write_file("kistron.scr", "");
    ASSERT_EQ(load_highscores(), 1);
    EXPECT_EQ(highscores.count, 1);
    EXPECT_EQ(highscores.player_index, 0);
    EXPECT_STREQ(highscores.leader_name, "");
    EXPECT_EQ(highscores.leader_level, 1);
    EXPECT_EQ(highscores.leader_steps, 0);
}

TEST_F(Highscore, MissingFileChangesNothingAndANewTableHoldsThePlayer) {
    this_run.level = this_run.entry_level = 12;
    this_run.steps = 345;
    EXPECT_EQ(load_highscores(), 0);
    EXPECT_EQ(this_run.level, 12);
    EXPECT_EQ(this_run.steps, 345);
    EXPECT_EQ(highscores.count, 0);
    EXPECT_EQ(highscores.player_index, 0);

    EXPECT_EQ(new_highscore_table(), 1);
    EXPECT_EQ(table_entries(), (std::vector<Figures>{{"Zed", 0, 0}}));
    EXPECT_EQ(highscores.player_index, 0);
    EXPECT_EQ(this_run.level, 1);
    EXPECT_EQ(this_run.entry_level, 1);
    EXPECT_EQ(this_run.steps, 0);
    EXPECT_STREQ(highscores.leader_name, "");
    EXPECT_EQ(highscores.leader_level, 0);

    EXPECT_EQ(solve_level(1, 20), 1);
    EXPECT_EQ(read_file("kistron.scr"), "Zed,1,20\r\n");
}

// Entries N000, N001, ... ranked in file order; a new player takes the slot
// the capacity rule gives, and the save writes the same list.
TEST_F(Highscore, FullListGivesTheNewPlayerSlot198) {
    const struct {
        int lines, count;
        std::vector<std::string> gone;
    } cases[] = {
        {198, 199, {}},
        {199, 199, {"N198"}},
        {200, 199, {"N198", "N199"}},
        {230, 199, {"N198", "N199", "N200"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.lines);
        std::string file;
        for (int i = 0; i < c.lines; ++i) {
            char line[40];
            std::snprintf(line, sizeof line, "N%03d,1,%d\r\n", i, 100 + i);
            file += line;
        }
        write_file("kistron.scr", file);
        ASSERT_EQ(load_highscores(), 1);
        EXPECT_EQ(highscores.count, c.count);
        EXPECT_EQ(highscores.player_index, c.count - 1);
        EXPECT_STREQ(own_entry().name, "Zed");
        ASSERT_EQ(save_highscores(), 1);
        std::string saved = read_file("kistron.scr");
        EXPECT_EQ(std::count(saved.begin(), saved.end(), '\n'), c.count);
        EXPECT_TRUE(saved.ends_with("N197,1,297\r\nZed,0,0\r\n"));
        for (const auto& name : c.gone) EXPECT_EQ(saved.find(name), std::string::npos) << name;
    }
}

TEST_F(Highscore, SaveWritesRankedCrLfLines) {
    const struct {
        const char* file;
        const char* player;
        const char* saved;
    } cases[] = {
        {"Carl,7,1500\r\nBert,7,2000\r\nAnna,5,900\r\n", "Bert",
         "Carl,7,1500\r\nBert,7,2000\r\nAnna,5,900\r\n"},
        {"Anna,5,900\nBert,7,2000\nCarl,7,1500", "Carl",
         "Carl,7,1500\r\nBert,7,2000\r\nAnna,5,900\r\n"},
        {"Anna,5,900\r\n", "Dora", "Anna,5,900\r\nDora,0,0\r\n"},
        // Every figure the fields hold is written back as the file had it.
        {"Hans,-1,-7\r\nEva,32767,1\r\n", "Eva", "Eva,32767,1\r\nHans,-1,-7\r\n"},
        {"Ida,-32768,2147483647\r\nOle,3,-2147483648\r\n", "Ole",
         "Ole,3,-2147483648\r\nIda,-32768,2147483647\r\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        write_file("kistron.scr", c.file);
        set_player(c.player);
        ASSERT_EQ(load_highscores(), 1);
        ASSERT_EQ(save_highscores(), 1);
        EXPECT_EQ(read_file("kistron.scr"), c.saved);
    }
}

TEST_F(Highscore, NamesTheFormatCannotCarryReadBackAsWritten) {
    const std::string long_name(99, 'L');
    const struct {
        std::string name, in_file, stored;
    } cases[] = {
        {"Hans Meier", "Hans Meier", "Hans Meier"},
        {"Smith, John", "Smith%2C John", "Smith, John"},
        {"a\r\nb", "a%0D%0Ab", "a\r\nb"},
        {"tab\there\x1b[2J", "tab%09here%1B[2J", "tab\there\x1b[2J"},
        {"100%", "100%", "100%"},
        {"50%OFF %41", "50%OFF %41", "50%OFF %41"},
        {"%2C", "%252C", "%2C"},
        {"%%2C,", "%%252C%2C", "%%2C,"},
        {"trailing  ", "trailing  ", "trailing  "},
        {long_name, std::string(69, 'L'), std::string(69, 'L')},
        {std::string(68, 'c') + ",", std::string(68, 'c') + "%2C", std::string(68, 'c') + ","},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.in_file);
        write_file("kistron.scr", "Anna,5,900\r\n");
        set_player(c.name);
        ASSERT_EQ(load_highscores(), 1);
        EXPECT_EQ(own_entry().name, c.stored);
        ASSERT_EQ(solve_level(3, 77), 1);
        EXPECT_EQ(read_file("kistron.scr"), "Anna,5,900\r\n" + c.in_file + ",3,77\r\n");

        this_run.level = this_run.entry_level = 1;
        this_run.steps = 0;
        ASSERT_EQ(load_highscores(), 1);
        EXPECT_EQ(highscores.count, 2) << "the player was not found again";
        EXPECT_EQ(own_entry().name, c.stored);
        EXPECT_EQ(this_run.level, 4);
        EXPECT_EQ(this_run.steps, 77);
    }
}

TEST_F(Highscore, MalformedLinesAreSkippedOrReadToAWellDefinedEntry) {
    const std::string long_name(300, 'x');
    const struct {
        std::string file;
        std::vector<Figures> entries;
    } cases[] = {
        {"\r\n\nAnna,5,900\r\n\r\n\n", {{"Anna", 5, 900}}},
        {"NoComma\r\nOne,5\r\n\x1a", {}},
        {long_name + ",4,50\r\n", {{std::string(69, 'x'), 4, 50}}},
        {"  Hans , +7 ,  42 \r\n", {{"  Hans ", 7, 42}}},
        {"Hans,abc,def\r\n", {{"Hans", 0, 0}}},
        {"Hans,99999,5\r\nIda,-3,-5\r\n", {{"Ida", -3, -5}, {"Hans", -31073, 5}}},
        {"Hans,65538,-0\r\n", {{"Hans", 2, 0}}},
        {"Hans,7,99999999999999999999\r\n", {{"Hans", 7, 1661992959}}},
        {"Hans,7,4294967297\r\n", {{"Hans", 7, 1}}},
        {"Hans,5x,7,9\r\n", {{"Hans", 5, 7}}},
        {"Hans,5,7", {{"Hans", 5, 7}}},
        {"Hans,5,7\r", {{"Hans", 5, 7}}},
        {std::string("Ha\0ns,5,7\n", 10), {{"Ha", 5, 7}}},
        {",,\r\n", {{"", 0, 0}}},
        {"Smith%2C J,1,2\r\nA%2,1,1\r\n", {{"A%2", 1, 1}, {"Smith, J", 1, 2}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.file));
        write_file("kistron.scr", c.file);
        ASSERT_EQ(load_highscores(), 1);
        std::vector<Figures> got = table_entries();
        ASSERT_FALSE(got.empty());
        EXPECT_EQ(got.back(), (Figures{"Zed", 0, 0}));
        got.pop_back();
        EXPECT_EQ(got, c.entries);
    }
}

TEST_F(Highscore, ParseScoreLineSplitsTheThreeFields) {
    const struct {
        const char* line;
        Figures want;
    } cases[] = {
        {"Hans,3,412\r\n", {"Hans", 3, 412}},
        {"Hans,3,412\n", {"Hans", 3, 412}},
        {"Hans,3", {"Hans", 3, 0}},
        {"Hans", {"Hans", 0, 0}},
        {"", {"", 0, 0}},
        {"a%0D%0Ab,1,2", {"a\r\nb", 1, 2}},
    };
    for (const auto& c : cases) {
        char name[70];
        std::memset(name, '?', sizeof name);
        int16_t level = -9;
        int32_t steps = -9;
        parse_score_line(c.line, name, &level, &steps);
        EXPECT_EQ((Figures{name, level, steps}), c.want) << c.line;
    }
}

TEST_F(Highscore, CompareEntriesRanksByLevelThenFewerSteps) {
    const struct {
        int16_t level_a;
        int32_t steps_a;
        int16_t level_b;
        int32_t steps_b;
        int16_t want;
    } cases[] = {
        {5, 900, 7, 2000, 1}, {7, 1500, 7, 2000, -1}, {7, 2000, 7, 2000, 0},
        {8, 99999, 7, 1, -1}, {-1, 0, 0, 0, 1},       {0, -5, 0, 5, -1},
    };
    for (const auto& c : cases) {
        HighscoreEntry a = {"a", c.level_a, c.steps_a}, b = {"b", c.level_b, c.steps_b};
        EXPECT_EQ(compare_entries(&a, &b), c.want) << c.level_a << ',' << c.steps_a;
        EXPECT_EQ(compare_entries(&b, &a), -c.want);
    }
}

TEST_F(Highscore, RankingFollowsThePlayersRenamedEntry) {
    write_file("kistron.scr", "Carl,7,1500\r\nBert,7,2000\r\nAnna,5,900\r\nEva,5,900\r\n");
    set_player("Eva");
    ASSERT_EQ(load_highscores(), 1);
    EXPECT_STREQ(own_entry().name, "Eva");
    mark_player_finished();
    own_entry().level = 9;
    rank_table();
    EXPECT_EQ(highscores.player_index, 0);
    EXPECT_STREQ(own_entry().name, " !! Eva");
}

TEST_F(Highscore, TheFinishedMarkIsCutToWhatTheEntryHolds) {
    set_player(std::string(99, 'n'));
    ASSERT_EQ(new_highscore_table(), 1);
    mark_player_finished();
    EXPECT_EQ(std::string(own_entry().name), " !! " + std::string(65, 'n'));
}

// Another node saving between this run's load and its saves.
TEST_F(Highscore, SaveKeepsWhatOtherNodesSavedMeanwhile) {
    write_file("kistron.scr", kThree);
    set_player("Bert");
    ASSERT_EQ(load_highscores(), 1);

    write_file("kistron.scr", "Carl,7,1500\r\nEve,9,100\r\nBert,7,2000\r\nAnna,6,950\r\n");
    ASSERT_EQ(solve_level(8, 2500), 1);
    EXPECT_EQ(read_file("kistron.scr"),
              "Eve,9,100\r\nBert,8,2500\r\nCarl,7,1500\r\nAnna,6,950\r\n");
    EXPECT_EQ(highscores.count, 4);
    EXPECT_EQ(highscores.player_index, 1);
    EXPECT_STREQ(highscores.leader_name, "Eve");
    EXPECT_EQ(highscores.leader_level, 10);

    // The finished player's entry is renamed: it replaces the old one.
    write_file("kistron.scr", read_file("kistron.scr") + "Finn,1,10\r\n");
    mark_player_finished();
    ASSERT_EQ(save_highscores(), 1);
    EXPECT_EQ(read_file("kistron.scr"),
              "Eve,9,100\r\n !! Bert,8,2500\r\nCarl,7,1500\r\nAnna,6,950\r\nFinn,1,10\r\n");
    EXPECT_STREQ(own_entry().name, " !! Bert");
    ASSERT_EQ(save_highscores(), 1);
    EXPECT_EQ(highscores.count, 5);
}

// A refresh reads what other nodes saved; the player's own entry stays in
// the table, the leader is the list's own first entry, and nothing is written.
TEST_F(Highscore, RefreshShowsWhatOtherNodesSaved) {
    write_file("kistron.scr", "");
    set_player("Zed");
    ASSERT_EQ(load_highscores(), 1);
    refresh_highscores();
    EXPECT_EQ(table_entries(), (std::vector<Figures>{{"Zed", 0, 0}}));
    EXPECT_STREQ(highscores.leader_name, "");
    EXPECT_EQ(highscores.leader_level, 1);

    const std::string others = "Bert,3,50\r\nNeg,-5,-7\r\n";
    write_file("kistron.scr", others);
    refresh_highscores();
    EXPECT_EQ(table_entries(),
              (std::vector<Figures>{{"Bert", 3, 50}, {"Zed", 0, 0}, {"Neg", -5, -7}}));
    EXPECT_STREQ(own_entry().name, "Zed");
    EXPECT_STREQ(highscores.leader_name, "Bert");
    EXPECT_EQ(highscores.leader_level, 4);
    EXPECT_EQ(read_file("kistron.scr"), others);

    // A list that has gone leaves the table as it was.
    std::filesystem::remove("kistron.scr");
    refresh_highscores();
    EXPECT_EQ(highscores.count, 3);
    EXPECT_STREQ(highscores.leader_name, "Bert");

    // The solved level goes into the list the refresh read.
    write_file("kistron.scr", others);
    ASSERT_EQ(solve_level(1, 9), 1);
    EXPECT_EQ(read_file("kistron.scr"), "Bert,3,50\r\nZed,1,9\r\nNeg,-5,-7\r\n");
}

TEST_F(Highscore, NewPlayerIsAddedOnceOverRepeatedSaves) {
    write_file("kistron.scr", kThree);
    set_player("Dora");
    ASSERT_EQ(load_highscores(), 1);
    write_file("kistron.scr", std::string(kThree) + "Eve,2,30\r\n");
    ASSERT_EQ(solve_level(1, 10), 1);
    ASSERT_EQ(solve_level(2, 25), 1);
    EXPECT_EQ(read_file("kistron.scr"),
              "Carl,7,1500\r\nBert,7,2000\r\nAnna,5,900\r\nDora,2,25\r\nEve,2,30\r\n");
    EXPECT_STREQ(own_entry().name, "Dora");
}

// Runs `setup`, a load and a solved level's save in a child; returns what
// the save returned, or -1 if the child did not get that far.
int save_in_child(const std::function<void()>& setup) {
    pid_t child = fork();
    if (child == 0) {
        setup();
        if (load_highscores() != 1) _exit(2);
        int before = highscores.count;
        int16_t saved = solve_level(9, 9);
        if (!saved && highscores.count != before) _exit(3);
        _exit(saved);
    }
    int status = 0;
    waitpid(child, &status, 0);
    return WIFEXITED(status) && WEXITSTATUS(status) <= 1 ? WEXITSTATUS(status) : -1;
}

TEST_F(Highscore, FailedSaveKeepsTheOldListWhole) {
    std::string old;
    for (int i = 0; i < 60; ++i)
        old += "Player" + std::to_string(i) + ",3," + std::to_string(i) + "\r\n";
    const struct {
        const char* what;
        std::function<void()> setup;
    } cases[] = {
        {"file size limit (a full disk)",
         [] {
             std::signal(SIGXFSZ, SIG_IGN);
             struct rlimit limit = {300, 300};
             setrlimit(RLIMIT_FSIZE, &limit);
         }},
        {"new file cannot be created",
         [] { std::filesystem::create_directories("kistron.scr.new/in-the-way"); }},
        {"lock file cannot be opened",
         [] { std::filesystem::create_directory("kistron.scr.lock"); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        write_file("kistron.scr", old);
        EXPECT_EQ(save_in_child(c.setup), 0);
        EXPECT_EQ(read_file("kistron.scr"), old);
        if (std::filesystem::is_directory("kistron.scr.new")) {
            std::filesystem::remove_all("kistron.scr.new");
        } else {
            EXPECT_FALSE(std::filesystem::exists("kistron.scr.new"));
        }
        std::filesystem::remove_all("kistron.scr.lock");
    }
    EXPECT_EQ(save_in_child([] {}), 1);
}

TEST_F(Highscore, UnreadableListIsNotReplacedByASave) {
    write_file("kistron.scr", kThree);
    set_player("Bert");
    ASSERT_EQ(load_highscores(), 1);
    std::filesystem::rename("kistron.scr", "elsewhere");
    std::filesystem::create_directory("kistron.scr");
    EXPECT_EQ(save_highscores(), 0);
    EXPECT_TRUE(std::filesystem::is_directory("kistron.scr"));
    EXPECT_EQ(highscores.count, 3);
}

TEST_F(Highscore, SaveKeepsTheListsPermissions) {
    umask(022);
    new_highscore_table();
    ASSERT_EQ(solve_level(1, 5), 1);
    EXPECT_EQ(std::filesystem::status("kistron.scr").permissions(), std::filesystem::perms(0644));
    for (unsigned mode : {0664u, 0600u, 0660u}) {
        chmod("kistron.scr", mode);
        ASSERT_EQ(solve_level(2, static_cast<int32_t>(mode)), 1);
        EXPECT_EQ(std::filesystem::status("kistron.scr").permissions(),
                  std::filesystem::perms(mode));
    }
}

TEST_F(Highscore, ListReachedThroughALinkStaysShared) {
    std::filesystem::create_directory("shared");
    write_file("shared/list.scr", kThree);
    std::filesystem::create_symlink("shared/list.scr", "kistron.scr");
    set_player("Anna");
    ASSERT_EQ(load_highscores(), 1);
    ASSERT_EQ(solve_level(6, 1000), 1);
    EXPECT_TRUE(std::filesystem::is_symlink("kistron.scr"));
    EXPECT_EQ(read_file("shared/list.scr"), "Carl,7,1500\r\nBert,7,2000\r\nAnna,6,1000\r\n");
    EXPECT_TRUE(std::filesystem::exists("shared/list.scr.lock"));
}

TEST_F(Highscore, LoadDoesNotWaitForeverForAHeldLock) {
    write_file("kistron.scr", kThree);
    int other_node = open("kistron.scr.lock", O_RDWR | O_CREAT, 0666);
    ASSERT_GE(other_node, 0);
    struct flock lock = {};
    lock.l_type = F_WRLCK;
    ASSERT_EQ(fcntl(other_node, F_OFD_SETLK, &lock), 0);
    EXPECT_EQ(load_highscores(), 1);
    EXPECT_EQ(highscores.count, 4);
    close(other_node);
}

}  // namespace
