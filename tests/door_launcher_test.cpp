// kistron-door, run as a subprocess with a fake door that prints what it was
// started with: every drop file format, well-formed and with the oddities
// boards write, and every way a board hands the caller's line over.

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "support/launcher_run.h"
#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;

const std::string kLauncher = KISTRON_BUILD_DIR "/kistron-door";

std::string joined(const std::vector<std::string>& lines, const std::string& eol) {
    std::string text;
    for (auto& line : lines) text += line + eol;
    return text;
}

// A DOOR.SYS of `count` lines (52, or 31 for the older form).
std::string door_sys(const std::string& port, const std::string& node, const std::string& name,
                     const std::string& seconds, const std::string& minutes,
                     const std::string& alias = "Hansi", int count = 52,
                     const std::string& eol = "\r\n") {
    std::vector<std::string> lines(static_cast<size_t>(count), "0");
    lines[0] = port;
    lines[3] = node;
    lines[9] = name;
    lines[17] = seconds;
    lines[18] = minutes;
    lines[19] = "GR";
    if (count >= 36) lines[35] = alias;
    return joined(lines, eol);
}

std::string dorinfo(const std::string& port, const std::string& first, const std::string& last,
                    const std::string& minutes) {
    return joined({"Test Board", "Sys", "Op", port, "38400 BAUD,N,8,1", "0", first, last, "Town",
                   "1", "10", minutes, "-1"},
                  "\r\n");
}

std::string chain_txt(const std::string& alias, const std::string& real,
                      const std::string& seconds, const std::string& speed,
                      const std::string& port) {
    std::vector<std::string> lines(31, "0");
    lines[1] = alias;
    lines[2] = real;
    lines[15] = seconds;
    lines[20] = speed;
    lines[21] = port;
    return joined(lines, "\n");
}

std::string door32_sys(const std::string& handle, const std::string& node) {
    return joined({"2", handle, "38400", "Test Board", "17", "Hans Meier", "Hansi", "30", "45",
                   "1", node},
                  "\r\n");
}

class DoorLauncher : public ::testing::Test {
protected:
    void SetUp() override {
        door = dir / "fake-door";
        write(door, kReportingDoor);
        fs::permissions(door, fs::perms::owner_all);
        com = dir / "serial-line";
        write(com, "");
    }

    static void write(const fs::path& path, const std::string& text) {
        std::ofstream(path, std::ios::binary) << text;
    }
    static std::string read(const fs::path& path) {
        std::ifstream in(path, std::ios::binary);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }

    // The test's end of the line answers no terminal probe (door_probe_test).
    LauncherRun run(std::vector<std::string> args, bool stdio_line = false) {
        args.insert(args.begin(), {"--door", door.string(), "--no-probe"});
        return run_launcher(kLauncher, args, stdio_line);
    }

    TempDir temp;
    fs::path dir = temp.path(), door, com;
};

struct Case {
    const char* what;
    const char* file;  // the drop file's name in the node directory
    std::string text;
    std::vector<std::string> options;
    int code;
    std::string args;     // the door's arguments and node, one per line (exit code 0)
    std::string message;  // part of the line on standard error (otherwise)
};

TEST_F(DoorLauncher, EachFormatGivesTheDoorItsLineNameTimeAndNode) {
    const std::string h = std::to_string(kLineHandle);
    const std::string com_device = com.string();
    const std::string good_door_sys = door_sys("COM0:", "3", "Hans Meier", "2700", "45");
    const Case cases[] = {
        // DOOR.SYS
        {"DOOR.SYS, local, alias", "DOOR.SYS", good_door_sys, {}, 0, "-r45\n-nHansi\nnode 3\n", ""},
        {"DOOR.SYS, the real name asked for", "DOOR.SYS", good_door_sys, {"--name", "real"}, 0,
         "-r45\n-nHans Meier\nnode 3\n", ""},
        {"DOOR.SYS, the older 31-line form has no alias", "DOOR.SYS",
         door_sys("COM0:", "2", "Hans Meier", "2700", "45", "", 31), {}, 0,
         "-r45\n-nHans Meier\nnode 2\n", ""},
        {"DOOR.SYS, an empty alias", "DOOR.SYS",
         door_sys("COM0:", "3", "Hans Meier", "2700", "45", ""), {}, 0,
         "-r45\n-nHans Meier\nnode 3\n", ""},
        {"door.sys, lower case, blanks, LF and no last line end", "door.sys",
         [] {
             std::string t = door_sys(" com0: ", " 3 ", " Hans Meier  ", "", " 45 ", "Hansi  ", 52,
                                      "\n");
             return t.substr(0, t.size() - 1);
         }(),
         {}, 0, "-r45\n-nHansi\nnode 3\n", ""},
        {"DOOR.SYS, minutes empty: the seconds", "DOOR.SYS",
         door_sys("COM0:", "3", "A", "2759", ""), {}, 0, "-r45\n-nHansi\nnode 3\n", ""},
        {"DOOR.SYS, a node that is no number is left out", "DOOR.SYS",
         door_sys("COM0:", "x", "A", "0", "45"), {}, 0, "-r45\n-nHansi\n", ""},
        {"DOOR.SYS, negative minutes: no time left", "DOOR.SYS",
         door_sys("COM0:", "3", "A", "0", "-5"), {}, 0, "-r0\n-nHansi\nnode 3\n", ""},
        {"DOOR.SYS, COM1: the serial line", "DOOR.SYS", door_sys("COM1:", "3", "A", "0", "45"),
         {"--com-device", com_device}, 0, "-p3\n-r45\n-nHansi\nnode 3\n", ""},
        {"DOOR.SYS, --node over the file's", "DOOR.SYS", good_door_sys, {"--node", "12"}, 0,
         "-r45\n-nHansi\nnode 12\n", ""},
        {"DOOR.SYS, --handle over COM0:", "DOOR.SYS", good_door_sys, {"--handle", h}, 0,
         "-p9\n-r45\n-nHansi\nnode 3\n", ""},

        {"DOOR.SYS, empty", "DOOR.SYS", "", {}, 65, "", "DOOR.SYS: line 1 (comm port) is missing"},
        {"DOOR.SYS, no COM port", "DOOR.SYS", door_sys("telnet", "3", "A", "0", "45"), {}, 65, "",
         "DOOR.SYS: line 1 (comm port) \"telnet\" is not COM0: (local) to COM255:"},
        {"DOOR.SYS, cut short before the minutes", "DOOR.SYS", first_lines(good_door_sys, 18), {},
         65, "", "DOOR.SYS: line 19 (minutes left) is missing"},
        {"DOOR.SYS, minutes not a number", "DOOR.SYS", door_sys("COM0:", "3", "A", "", "lots"),
         {}, 65, "", "DOOR.SYS: line 19 (minutes left) \"lots\" is not a number"},
        {"DOOR.SYS, no name", "DOOR.SYS", door_sys("COM0:", "3", " ", "0", "45", "\x01"), {}, 65,
         "", "DOOR.SYS: no caller name in line 10 (user name) or line 36 (alias)"},
        {"DOOR.SYS, a serial device that is not there", "DOOR.SYS",
         door_sys("COM2:", "3", "A", "0", "45"), {"--com-device", (dir / "none").string()}, 69,
         "", "node 3: cannot open the caller's line " + (dir / "none").string() + " (COM2)"},

        // DORINFOn.DEF
        {"DORINFO1.DEF, local", "DORINFO1.DEF", dorinfo("COM0", "Hans", "Meier", "45"), {}, 0,
         "-r45\n-nHans Meier\nnode 1\n", ""},
        {"dorinfo3.def: node 3, no last name", "dorinfo3.def", dorinfo("com0", "Hans", "", "45"),
         {}, 0, "-r45\n-nHans\nnode 3\n", ""},
        {"DORINFO1.DEF, COM1", "DORINFO1.DEF", dorinfo("COM1", "Hans", "Meier", "45"),
         {"--com-device", com_device}, 0, "-p3\n-r45\n-nHans Meier\nnode 1\n", ""},
        {"DORINFO1.DEF, no minutes line", "DORINFO1.DEF",
         first_lines(dorinfo("COM0", "Hans", "Meier", "45"), 11), {}, 65, "",
         "DORINFO1.DEF: line 12 (minutes left) is missing"},
        {"DORINFO1.DEF, no name", "DORINFO1.DEF", dorinfo("COM0", "", " ", "45"), {}, 65, "",
         "no caller name in lines 7 and 8 (first and last name)"},
        {"DORINFO1.DEF, a port that is none", "DORINFO1.DEF", dorinfo("LPT1", "H", "M", "45"),
         {}, 65, "", "line 4 (comm port) \"LPT1\" is not COM0 (local) to COM255"},

        // CHAIN.TXT
        {"CHAIN.TXT, local (KB)", "CHAIN.TXT", chain_txt("Hansi", "Hans Meier", "2700", "KB", "0"),
         {}, 0, "-r45\n-nHansi\n", ""},
        {"CHAIN.TXT, the real name asked for", "CHAIN.TXT",
         chain_txt("Hansi", "Hans Meier", "2700", "KB", "0"), {"--name", "real"}, 0,
         "-r45\n-nHans Meier\n", ""},
        {"CHAIN.TXT, remote on COM port 0 is local", "CHAIN.TXT",
         chain_txt("Hansi", "Hans Meier", "2700", "38400", "0"), {}, 0, "-r45\n-nHansi\n", ""},
        {"CHAIN.TXT, remote on COM1", "CHAIN.TXT",
         chain_txt("Hansi", "Hans Meier", "2700", "38400", "1"), {"--com-device", com_device}, 0,
         "-p3\n-r45\n-nHansi\n", ""},
        {"CHAIN.TXT, an empty alias", "CHAIN.TXT", chain_txt("", "Hans Meier", "59", "KB", "0"),
         {}, 0, "-r0\n-nHans Meier\n", ""},
        {"CHAIN.TXT, seconds not a number", "CHAIN.TXT", chain_txt("H", "R", "x", "KB", "0"), {},
         65, "", "CHAIN.TXT: line 16 (seconds left) \"x\" is not a number"},
        {"CHAIN.TXT, cut short", "CHAIN.TXT",
         first_lines(chain_txt("H", "R", "60", "KB", "0"), 15), {}, 65, "",
         "CHAIN.TXT: line 16 (seconds left) is missing"},

        // DOOR32.SYS
        {"DOOR32.SYS, the handle and the node", "DOOR32.SYS", door32_sys(h, "4"), {}, 0,
         "-p9\n-r45\n-nHansi\nnode 4\n", ""},
        {"DOOR32.SYS, the real name and no node line", "DOOR32.SYS",
         first_lines(door32_sys(h, "4"), 10), {"--name", "real"}, 0, "-p9\n-r45\n-nHans Meier\n",
         ""},
        {"DOOR32.SYS, --local over the handle", "DOOR32.SYS", door32_sys(h, "4"), {"--local"}, 0,
         "-r45\n-nHansi\nnode 4\n", ""},
        {"DOOR32.SYS, a handle not open", "DOOR32.SYS",
         door32_sys(std::to_string(kClosedHandle), "4"), {}, 65, "",
         "node 4: " + (dir / "node").string() + "/DOOR32.SYS: comm handle 10 is not an open descriptor"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fs::path node_dir = dir / "node";
        fs::remove_all(node_dir);
        fs::create_directory(node_dir);
        write(node_dir / c.file, c.text);
        write(com, "");
        for (bool by_dir : {false, true}) {
            SCOPED_TRACE(by_dir ? "found in --node-dir" : "named exactly");
            std::vector<std::string> args = c.options;
            if (by_dir) {
                args.insert(args.end(), {"--node-dir", node_dir.string()});
                if (std::string(c.file) == "dorinfo3.def") args.insert(args.end(), {"--node", "3"});
            } else {
                args.push_back((node_dir / c.file).string());
            }
            LauncherRun r = run(args);
            EXPECT_EQ(r.code, c.code) << r.err;
            EXPECT_EQ(r.out, c.args);
            if (c.code == 0) {
                EXPECT_EQ(r.err, "");
                bool on_com = c.args.starts_with("-p3");
                EXPECT_EQ(r.line, c.args.starts_with("-p9") ? "via handle\n" : "");
                EXPECT_EQ(read(com), on_com ? "via handle\n" : "");
                write(com, "");
            } else {
                // One line, naming the file (or the device) and the fault.
                EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
                EXPECT_TRUE(r.err.starts_with("kistron-door: ")) << r.err;
                EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
                EXPECT_EQ(r.line, "");
            }
        }
    }
}

TEST_F(DoorLauncher, FindsTheNodesDropFileByName) {
    struct Found {
        const char* what;
        std::vector<std::pair<std::string, std::string>> files;
        std::vector<std::string> options;
        int code;
        std::string args;
        std::string message;
    };
    const std::string dorinfo1 = dorinfo("COM0", "One", "", "10");
    const std::string dorinfo2 = dorinfo("COM0", "Two", "", "20");
    const Found cases[] = {
        {"DOOR.SYS before DORINFO1.DEF",
         {{"DORINFO1.DEF", dorinfo1}, {"door.sys", door_sys("COM0:", "5", "R", "0", "30")}},
         {},
         0,
         "-r30\n-nHansi\nnode 5\n",
         ""},
        {"the node's own DORINFOn.DEF", {{"DORINFO1.DEF", dorinfo1}, {"DORINFO2.DEF", dorinfo2}},
         {"--node", "2"}, 0, "-r20\n-nTwo\nnode 2\n", ""},
        {"DORINFO1.DEF for a node without its own", {{"DORINFO1.DEF", dorinfo1}},
         {"--node", "7"}, 0, "-r10\n-nOne\nnode 7\n", ""},
        {"another node's DORINFOn.DEF is not taken", {{"DORINFO2.DEF", dorinfo2}}, {}, 66, "",
         "no drop file in"},
        {"an empty directory", {}, {}, 66, "", "no drop file in"},
    };
    for (const Found& c : cases) {
        SCOPED_TRACE(c.what);
        fs::path node_dir = dir / "node";
        fs::remove_all(node_dir);
        fs::create_directory(node_dir);
        for (auto& [name, text] : c.files) write(node_dir / name, text);
        std::vector<std::string> args = c.options;
        args.insert(args.end(), {"--node-dir", node_dir.string()});
        LauncherRun r = run(args);
        EXPECT_EQ(r.code, c.code) << r.err;
        EXPECT_EQ(r.out, c.args);
        if (c.code != 0) {
            EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
        }
    }
    LauncherRun r = run({"--node-dir", (dir / "none").string()});
    EXPECT_EQ(r.code, 66);
    EXPECT_NE(r.err.find("cannot read the node directory"), std::string::npos) << r.err;
}

TEST_F(DoorLauncher, RefusesAWrongCommandLine) {
    write(dir / "DOOR.SYS", door_sys("COM0:", "3", "A", "0", "45"));
    const std::string drop = (dir / "DOOR.SYS").string();
    write(dir / "notes.txt", "x");
    const std::vector<std::string> wrong[] = {
        {},
        {(dir / "notes.txt").string()},
        {drop, "--node-dir", dir.string()},
        {drop, drop},
        {drop, "--stdio", "--local"},
        {drop, "--name", "nick"},
        {drop, "--node", "0"},
        {drop, "--handle", "x"},
        {drop, "--connect", "host:port"},
        {drop, "--bogus"},
        {drop, "--translate", "maybe"},
    };
    for (const auto& args : wrong) {
        SCOPED_TRACE(::testing::PrintToString(args));
        LauncherRun r = run(args);
        EXPECT_EQ(r.code, 64) << r.err;
        EXPECT_NE(r.err.find("usage: kistron-door"), std::string::npos) << r.err;
        EXPECT_EQ(r.out, "");
    }
}

// A board that starts native doors with the caller's socket as standard
// input and output: the door gets it as its line, and its local copy (here
// its printed arguments) does not reach the caller.
TEST_F(DoorLauncher, TakesTheCallersSocketOnStandardInputAndOutput) {
    write(dir / "DOOR.SYS", door_sys("COM1:", "3", "A", "0", "45"));
    LauncherRun r = run({"--stdio", (dir / "DOOR.SYS").string()}, true);
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(r.line, "via handle\n");
    EXPECT_EQ(r.err, "");
}

// The board's temporary TCP server: the launcher connects to it and the
// door plays on that connection.
TEST_F(DoorLauncher, ConnectsBackToTheBoardsTemporaryServer) {
    int server = socket(AF_INET, SOCK_STREAM, 0);
    ASSERT_GE(server, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(bind(server, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(listen(server, 1), 0);
    socklen_t length = sizeof address;
    getsockname(server, reinterpret_cast<sockaddr*>(&address), &length);
    const std::string port = std::to_string(ntohs(address.sin_port));
    write(dir / "DOOR.SYS", door_sys("COM1:", "3", "A", "0", "45"));

    for (const std::string& target : {port, "127.0.0.1:" + port}) {
        SCOPED_TRACE(target);
        // The connection waits in the backlog until the test accepts it.
        LauncherRun r = run({"--connect", target, (dir / "DOOR.SYS").string()});
        EXPECT_EQ(r.code, 0) << r.err;
        EXPECT_EQ(r.out, "-p3\n-r45\n-nHansi\nnode 3\n");
        int caller = accept(server, nullptr, nullptr);
        ASSERT_GE(caller, 0);
        char got[64] = {};
        ssize_t n = recv(caller, got, sizeof got - 1, MSG_WAITALL);
        EXPECT_EQ(std::string(got, n > 0 ? static_cast<size_t>(n) : 0), "via handle\n");
        close(caller);
    }
    close(server);
    // Nobody listens there any more.
    LauncherRun r = run({"--connect", port, (dir / "DOOR.SYS").string()});
    EXPECT_EQ(r.code, 69);
    EXPECT_NE(r.err.find("cannot connect to " + port), std::string::npos) << r.err;
}

}  // namespace
