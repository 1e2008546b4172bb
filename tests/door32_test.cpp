// The DOOR32.SYS launcher, run as a subprocess with a fake door that prints
// the arguments it was started with and writes to the line it was handed.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "support/launcher_run.h"
#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;

const std::string kLauncher = KISTRON_BUILD_DIR "/kistron-door32";

using Outcome = LauncherRun;

Outcome run_program(const std::string& program, const std::vector<std::string>& args) {
    return run_launcher(program, args);
}

std::string drop_file(const std::string& type, const std::string& handle, const std::string& real,
                      const std::string& alias, const std::string& minutes,
                      const std::string& eol = "\n") {
    std::string lines[] = {type,  handle, "38400", "Test Board", "17", real,
                           alias, "30",   minutes, "1",          "1"};
    std::string text;
    for (auto& l : lines) text += l + eol;
    return text;
}

class Door32 : public ::testing::Test {
protected:
    void SetUp() override {
        door = dir / "fake-door";
        write(door, kReportingDoor);
        fs::permissions(door, fs::perms::owner_all);
        drop = dir / "DOOR32.SYS";
    }

    static void write(const fs::path& path, const std::string& text) {
        std::ofstream(path, std::ios::binary) << text;
    }

    TempDir temp;
    fs::path dir = temp.path(), door, drop;
};

const std::string kGood = drop_file("2", "9", "Hans Meier", "Hansi", "45");

struct Case {
    const char* what;
    std::string drop;
    int code;
    std::string args;     // the door's arguments, one per line (exit code 0)
    std::string message;  // part of the message on standard error (otherwise)
};

TEST_F(Door32, TurnsTheDropFileIntoTheDoorsArguments) {
    const std::string h = std::to_string(kLineHandle);
    const std::string closed = std::to_string(kClosedHandle);
    const Case cases[] = {
        {"telnet, LF", kGood, 0, "-p9\n-r45\n-nHansi\n", ""},
        {"serial, CR LF", drop_file("1", h, "Hans Meier", "Hansi", "45", "\r\n"), 0,
         "-p9\n-r45\n-nHansi\n", ""},
        {"no line end after the last line", kGood.substr(0, kGood.size() - 1), 0,
         "-p9\n-r45\n-nHansi\n", ""},
        {"empty alias: the real name", drop_file("2", h, "Hans Meier", "", "45"), 0,
         "-p9\n-r45\n-nHans Meier\n", ""},
        {"blank alias: the real name", drop_file("2", h, "Hans Meier", " \t ", "45"), 0,
         "-p9\n-r45\n-nHans Meier\n", ""},
        {"control bytes and blanks leave the name",
         drop_file("2", h, "x", " \x1b[2JHan\x07s \x7f ", "45"), 0, "-p9\n-r45\n-n[2JHans\n", ""},
        {"name words that look like options stay in the one argument",
         drop_file("2", h, "x", "-x- Bob /y -r1", "45"), 0, "-p9\n-r45\n-n-x- Bob /y -r1\n", ""},
        {"local: no handle, line 2 unused", drop_file("0", "junk", "Hans Meier", "Hansi", "45"), 0,
         "-r45\n-nHansi\n", ""},
        {"minutes with blanks", drop_file("2", h, "R", "A", " 30 "), 0, "-p9\n-r30\n-nA\n", ""},
        {"minutes with a plus", drop_file("2", h, "R", "A", "+7"), 0, "-p9\n-r7\n-nA\n", ""},
        {"negative minutes: no time left", drop_file("2", h, "R", "A", "-5"), 0, "-p9\n-r0\n-nA\n",
         ""},
        {"huge minutes: the most the door can count",
         drop_file("2", h, "R", "A", "99999999999999999999999"), 0, "-p9\n-r35791394\n-nA\n", ""},

        {"empty file", "", 65, "", "line 1 (comm type) is missing"},
        {"type only", "2\n", 65, "", "line 2 (comm handle) is missing"},
        {"no minutes line", first_lines(kGood, 8), 65, "", "line 9 (minutes left) is missing"},
        {"no name lines", first_lines(kGood, 5), 65, "", "line 6 (real name) is missing"},
        {"unknown type", drop_file("3", h, "R", "A", "45"), 65, "", "line 1 (comm type) \"3\""},
        {"type not a number", drop_file("telnet", h, "R", "A", "45"), 65, "", "line 1"},
        {"handle not a number", drop_file("2", "abc", "R", "A", "45"), 65, "",
         "line 2 (comm handle) \"abc\" is not a number"},
        {"handle empty", drop_file("1", "", "R", "A", "45"), 65, "", "is not a number"},
        {"handle negative", drop_file("2", "-9", "R", "A", "45"), 65, "", "is not a number"},
        {"handle beyond 16 bits", drop_file("2", "65545", "R", "A", "45"), 65, "",
         "is out of range"},
        {"handle not open", drop_file("2", closed, "R", "A", "45"), 65, "",
         "comm handle 10 is not an open descriptor"},
        {"minutes not a number", drop_file("2", h, "R", "A", "ten"), 65, "",
         "line 9 (minutes left) \"ten\" is not a number"},
        {"minutes empty", drop_file("2", h, "R", "A", ""), 65, "", "line 9"},
        {"no name at all", drop_file("2", h, " ", "\x01", "45"), 65, "", "no caller name"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        write(drop, c.drop);
        Outcome r = run_program(kLauncher, {drop.string(), door.string()});
        EXPECT_EQ(r.code, c.code) << r.err;
        EXPECT_EQ(r.out, c.args);
        if (c.code == 0) {
            EXPECT_EQ(r.err, "");
            EXPECT_EQ(r.line, c.args.starts_with("-p") ? "via handle\n" : "");
        } else {
            EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
            EXPECT_EQ(r.line, "");
        }
    }
}

TEST_F(Door32, RefusesWhatItCannotStart) {
    write(drop, kGood);
    ASSERT_EQ(mkfifo((dir / "fifo").c_str(), 0600), 0);
    struct Failure {
        const char* what;
        std::vector<std::string> args;
        int code;
        std::string message;
    };
    const Failure failures[] = {
        {"no arguments", {}, 64, "usage:"},
        {"too many arguments", {drop.string(), door.string(), "x"}, 64, "usage:"},
        {"missing drop file", {(dir / "nothing").string(), door.string()}, 66, "cannot open"},
        {"drop file is a directory", {dir.string(), door.string()}, 66, "no regular file"},
        // Refused unread: a FIFO would keep it waiting, a device never ends.
        {"drop file is a FIFO", {(dir / "fifo").string(), door.string()}, 66, "no regular file"},
        {"drop file is a device", {"/dev/zero", door.string()}, 66, "no regular file"},
        {"missing door", {drop.string(), (dir / "nothing").string()}, 69, "cannot start"},
    };
    for (const Failure& f : failures) {
        SCOPED_TRACE(f.what);
        Outcome r = run_program(kLauncher, f.args);
        EXPECT_EQ(r.code, f.code) << r.err;
        EXPECT_EQ(r.out, "");
        EXPECT_NE(r.err.find(f.message), std::string::npos) << r.err;
    }
}

TEST_F(Door32, FindsTheDoorBesideItself) {
    fs::path launcher = dir / "kistron-door32";
    fs::copy_file(kLauncher, launcher);
    fs::rename(door, dir / "kistron");
    write(drop, kGood);
    Outcome r = run_program(launcher.string(), {drop.string()});
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(r.out, "-p9\n-r45\n-nHansi\n");
    EXPECT_EQ(r.line, "via handle\n");
}

}  // namespace
