// Every tool's command line as a sysop meets it: --help, wrong arguments,
// nothing replaced that was not named; and what the install puts where.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "support/subprocess.h"
#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;

constexpr int kPatienceMs = 20000;

std::string file_text(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

// Every file below `dir` with its content, to show that a run changed nothing.
std::string tree_of(const fs::path& dir) {
    std::string out;
    std::vector<fs::path> paths;
    for (const auto& entry : fs::recursive_directory_iterator(dir)) paths.push_back(entry.path());
    std::sort(paths.begin(), paths.end());
    for (const auto& path : paths)
        out += fs::relative(path, dir).string() + "\n" +
               (fs::is_regular_file(path) ? file_text(path) : std::string("(folder)")) + "\n";
    return out;
}

CapturedRun run_tool(const std::string& tool, const std::vector<std::string>& args,
                     const fs::path& cwd) {
    SpawnOptions options;
    options.args = {std::string(KISTRON_BUILD_DIR) + "/" + tool};
    options.args.insert(options.args.end(), args.begin(), args.end());
    options.cwd = cwd.string();
    return run_captured(options, kPatienceMs);
}

// A door directory as a sysop has it, with levels and a highscore list, where
// each tool is started: none of these calls may change any of it.
class ToolCommandLine : public ::testing::Test {
protected:
    void SetUp() override {
        fs::create_directory(dir / "screens");
        std::ofstream(dir / "screens/screen.1") << "#####\n#@$.#\n#####\n";
        std::ofstream(dir / "screens/solutions.txt") << "1 R\n";
        std::ofstream(dir / "kistron.scr", std::ios::binary) << "Anna,5,900\r\nBert,7,2000\r\n";
        before = tree_of(dir);
    }
    TempDir temp;
    fs::path dir = temp.path();
    std::string before;
};

TEST_F(ToolCommandLine, HelpAndWrongArguments) {
    struct Case {
        std::string tool;
        std::vector<std::string> args;
        int code;
        std::string out;  // a part of standard output; "" for none at all
        std::string err;  // a part of standard error; "" for none at all
    };
    const std::vector<Case> cases = {
        {"kistron-door", {"--help"}, 0, "usage: kistron-door [--node-dir DIR | DROPFILE]", ""},
        {"kistron-door", {"--bogus"}, 64, "", "unknown option --bogus\nusage: kistron-door"},
        {"kistron-door", {}, 64, "", "the drop file is missing\nusage: kistron-door"},
        {"kistron-door32", {"--help"}, 0, "usage: kistron-door32 DOOR32.SYS", ""},
        {"kistron-door32", {"-h"}, 0, "usage: kistron-door32 DOOR32.SYS", ""},
        {"kistron-door32", {"--bogus"}, 64, "", "unknown option --bogus\nusage: kistron-door32"},
        {"kistron-door32", {}, 64, "", "the drop file is missing\nusage: kistron-door32"},
        {"kistron-listen", {"--help"}, 0, "usage: kistron-listen [--port N]", ""},
        {"kistron-listen", {"--bogus"}, 64, "", "unknown option --bogus\nusage: kistron-listen"},
        {"kistron-listen", {"--port", "x"}, 64, "", "--port wants a number"},
        {"kistron-listen", {"--rlogin"}, 64, "", "--rlogin needs --allow"},
        {"kistron-listen", {"--translate", "--translate-auto"}, 64, "",
         "--translate and --translate-auto"},
        {"kistron-listen", {"--rlogin", "--telnet", "--allow", "127.0.0.1"}, 64, "",
         "--rlogin and --telnet"},
        {"kistron-listen", {"--allow", "127.0.0.1=TOOLONGTAG"}, 64, "", "a board tag is 1 to 8"},
        {"kistron-listen", {"--allow", "127.0.0.1=A B"}, 64, "", "a board tag is 1 to 8"},
        {"kistron-listen", {"--allow", "300.1.1.1"}, 64, "", "--allow wants a numeric address"},
        {"kistron-listen", {"--allow", "10.0.0.0/33"}, 64, "", "prefix is 0 to 32 bits"},
        {"kistron-listen", {"--allow", "::1/129"}, 64, "", "prefix is 0 to 128 bits"},
        {"kistron-league", {"--help"}, 0, "usage: kistron-league [--dir DIR] keygen", ""},
        {"kistron-league", {"--bogus"}, 64, "", "unknown option --bogus\nusage: kistron-league"},
        {"kistron-league", {}, 64, "", "a command is missing\nusage: kistron-league"},
        {"kistron-league", {"shuffle"}, 64, "", "unknown command shuffle"},
        {"kistron-league", {"import"}, 64, "", "import wants a folder"},
        {"kistron-league", {"list", "extra"}, 64, "", "too many arguments: extra"},
        {"kistron-league", {"export", "--force"}, 64, "", "--force does not belong to export"},
        {"kistron-league", {"bulletin"}, 64, "", "bulletin wants --ansi FILE, --text FILE or both"},
        {"kistron-league", {"bulletin", "--top", "0", "--text", "a"}, 64, "", "--top wants a number from 1 to 1000"},
        // No league file here: nothing is made.
        {"kistron-league", {"list"}, 66, "", "kistron.league: no league file here"},
        {"kistron-levels", {"--help"}, 0, "usage: kistron-levels [--lurd]", ""},
        {"kistron-levels", {"--bogus"}, 64, "", "unknown argument --bogus\nusage: kistron-levels"},
        {"kistron-levels", {"1", "2", "3"}, 64, "", "unknown argument 3"},
        {"kistron-levels", {"--max-nodes", "many"}, 64, "", "--max-nodes wants a number"},
        {"kistron-levels", {"--max-nodes"}, 64, "", "--max-nodes needs a value"},
        {"kistron-generate", {"--help"}, 0, "usage: kistron-generate --out DIR", ""},
        {"kistron-generate", {"--bogus"}, 64, "", "unknown argument --bogus\nusage: kistron-generate"},
        {"kistron-generate", {}, 64, "", "--out DIR is missing"},
        {"kistron-generate", {"--candidates", "5"}, 64, "", "--out DIR is missing"},
        {"kistron-generate", {"--out", "new", "--seed", "-1"}, 64, "", "--seed wants a number"},
        {"kistron-generate", {"--out"}, 64, "", "--out needs a value"},
        // The levels already there are refused before any work is done.
        {"kistron-generate", {"--out", "screens"}, 73, "", "screens/solutions.txt exists; give --replace"},
        {"kistron-import", {"--help"}, 0, "usage: kistron-import [--levels FIRST-LAST]", ""},
        {"kistron-import", {"--bogus"}, 64, "", "unknown option --bogus\nusage: kistron-import"},
        {"kistron-import", {"screens/screen.1", "screens"}, 73, "", "screens exists; --force replaces it"},
        {"kistron-scores", {"--help"}, 0, "usage: kistron-scores [--dir DIR] list", ""},
        {"kistron-scores", {"--bogus"}, 64, "", "unknown option --bogus\nusage: kistron-scores"},
        {"kistron-scores", {}, 64, "", "a command is missing\nusage: kistron-scores"},
        {"kistron-scores", {"shuffle"}, 64, "", "unknown command shuffle\nusage: kistron-scores"},
        {"kistron-scores", {"list", "extra"}, 64, "", "too many arguments: extra"},
        {"kistron-scores", {"remove"}, 64, "", "remove wants one name"},
        {"kistron-scores", {"rename", "Anna"}, 64, "", "rename wants the old and the new name"},
        {"kistron-scores", {"release"}, 64, "", "release wants one name"},
        {"kistron-scores", {"claims", "Anna"}, 64, "", "too many arguments: Anna"},
        {"kistron-scores", {"reset", "now"}, 64, "", "too many arguments: now"},
        {"kistron-scores", {"reset", "--top", "3"}, 64, "", "--top, --ansi and --text belong to bulletin"},
        {"kistron-scores", {"bulletin", "--top", "0", "--ansi", "a"}, 64, "", "--top wants a number from 1 to 200"},
        {"kistron-scores", {"bulletin"}, 64, "", "bulletin wants --ansi FILE, --text FILE or both"},
        {"kistron-scores", {"--dir"}, 64, "", "--dir needs a value"},
        // The help lists each option of the table the arguments are read by.
        {"kistron-levels", {"-h"}, 0, "--max-nodes N  give up on a level after N search nodes", ""},
        {"kistron-scores", {"--help"}, 0, "--top N", ""},
        // "--" ends the options, the same in every tool.
        {"kistron-scores", {"--", "--dir"}, 64, "", "unknown command --dir"},
        {"kistron-door32", {"--", "--help"}, 66, "", "cannot open --help"},
        {"kistron-door", {"a", "b"}, 64, "", "too many arguments: b"},
    };
    for (const auto& c : cases) {
        std::string shown = c.tool;
        for (const auto& arg : c.args) shown += " " + arg;
        SCOPED_TRACE(shown);
        CapturedRun run = run_tool(c.tool, c.args, dir);
        EXPECT_EQ(run.code, c.code);
        if (c.out.empty()) {
            EXPECT_EQ(run.out, "");
        } else {
            EXPECT_NE(run.out.find(c.out), std::string::npos) << run.out;
        }
        if (c.err.empty()) {
            EXPECT_EQ(run.err, "");
        } else {
            EXPECT_NE(run.err.find(c.err), std::string::npos) << run.err;
        }
        EXPECT_EQ(tree_of(dir), before);
    }
}

// --replace lets the generator past the check; with too few candidates it
// then ends without having written anything.
TEST_F(ToolCommandLine, GeneratorReplacesOnlyWhenTold) {
    CapturedRun run =
        run_tool("kistron-generate", {"--out", "screens", "--replace", "--candidates", "1"}, dir);
    EXPECT_EQ(run.code, 1);
    EXPECT_NE(run.err.find("too few levels"), std::string::npos) << run.err;
    EXPECT_EQ(tree_of(dir), before);
}

// The install as a sysop makes it: the program's folder gets the program and
// the tools, the levels (but no solutions) stand apart from them, to be
// copied into the door directory, and each program has its manual page.
TEST(Install, DoorDirectoryAndManualPages) {
    TempDir temp;
    fs::path prefix = temp.path();
    SpawnOptions install;
    install.args = {KISTRON_CMAKE, "--install", KISTRON_BUILD_DIR, "--prefix", prefix.string()};
    CapturedRun installed = run_captured(install, 120000);
    ASSERT_EQ(installed.code, 0) << installed.out << installed.err;

    fs::path door = prefix / "bin", man = prefix / "share/man";
    for (int level = 1; level <= 50; ++level)
        EXPECT_TRUE(fs::is_regular_file(prefix / "share/kistron/screens" /
                                        ("screen." + std::to_string(level))))
            << level;
    for (const auto& entry : fs::recursive_directory_iterator(prefix))
        EXPECT_NE(entry.path().filename(), "solutions.txt") << entry.path();
    for (const char* language : {"english.msg", "german.msg"})
        EXPECT_TRUE(fs::is_regular_file(prefix / "share/kistron/languages" / language)) << language;

    std::vector<std::string> programs;
    for (const auto& entry : fs::directory_iterator(door)) {
        std::string name = entry.path().filename();
        if (entry.is_regular_file() && name.starts_with("kistron") &&
            (entry.status().permissions() & fs::perms::owner_exec) != fs::perms::none)
            programs.push_back(name);
    }
    std::sort(programs.begin(), programs.end());
    for (const char* wanted : {"kistron", "kistron-door", "kistron-door32", "kistron-listen",
                               "kistron-scores"})
        EXPECT_NE(std::find(programs.begin(), programs.end(), wanted), programs.end()) << wanted;
    for (const auto& program : programs) {
        SCOPED_TRACE(program);
        fs::path page = program == "kistron" ? man / "man6/kistron.6"
                                             : man / "man1" / (program + ".1");
        ASSERT_TRUE(fs::is_regular_file(page)) << page;
        // The page formats without a warning.
        SpawnOptions groff;
        groff.args = {"/usr/bin/env", "groff", "-man", "-ww", "-Tutf8", "-P-cbou", page.string()};
        groff.env = {"LC_ALL=C.UTF-8"};
        CapturedRun formatted = run_captured(groff, kPatienceMs);
        EXPECT_EQ(formatted.code, 0);
        EXPECT_EQ(formatted.err, "");
        EXPECT_NE(formatted.out.find("NAME"), std::string::npos);
    }
}

}  // namespace
