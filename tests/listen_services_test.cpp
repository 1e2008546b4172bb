// kistron-listen and kistron-web as services and as a door server for
// boards: the rlogin handshake with Debian's rlogin client and scripted
// boards, a socket passed by systemd-socket-activate, and connections
// passed by a real inetd. The doors are a fake that reports what it got
// over its line.

#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "support/answering_terminal.h"
#include "support/door_session.h"
#include "support/pty.h"
#include "support/subprocess.h"
#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;

const std::string kListener = KISTRON_BUILD_DIR "/kistron-listen";
const std::string kWeb = KISTRON_BUILD_DIR "/kistron-web";
constexpr int kPatienceMs = 20000;

// Reports its arguments over the line that -p names, in one write (one
// WebSocket frame), then waits a little so that the report leaves before
// the line closes.
const char* const kReportingDoor =
    "#!/bin/bash\n"
    "fd=${1#-p}\n"
    "report=args:; for a in \"$@\"; do report+=\" [$a]\"; done\n"
    "printf '%s\\r\\n' \"$report\" >&\"$fd\"\n"
    "sleep 0.2\n";

// A connection from `source` (a loopback address of its own) to the port;
// -1 when it cannot be made within the patience.
int connect_from(const char* source, int port) {
    for (int tries = 0; tries < 200; ++tries) {
        int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in from{}, to{};
        from.sin_family = to.sin_family = AF_INET;
        inet_pton(AF_INET, source, &from.sin_addr);
        to.sin_port = htons(static_cast<uint16_t>(port));
        to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (bind(fd, reinterpret_cast<sockaddr*>(&from), sizeof from) == 0 &&
            connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof to) == 0)
            return fd;
        close(fd);
        usleep(50 * 1000);  // a server still starting
    }
    return -1;
}

struct Server {
    pid_t pid = -1;
    int err = -1;  // its standard error
    std::string seen;

    // Reads standard error until `want` has been seen.
    bool told(const std::string& want) {
        if (seen.find(want) == std::string::npos) seen += read_until(err, want, kPatienceMs);
        return seen.find(want) != std::string::npos;
    }
    ~Server() {
        if (pid > 0) kill_process(pid);
        if (err >= 0) close(err);
    }
};

void start(Server& server, std::vector<std::string> args, const std::vector<std::string>& env = {}) {
    int err[2];
    ASSERT_EQ(pipe2(err, O_CLOEXEC), 0);
    SpawnOptions options;
    options.args = std::move(args);
    options.env = env;
    options.stderr_fd = err[1];
    server.pid = spawn_process(options);
    close(err[1]);
    server.err = err[0];
}

class Services : public ::testing::Test {
protected:
    void SetUp() override {
        door = dir / "fake-door";
        std::ofstream(door) << kReportingDoor;
        fs::permissions(door, fs::perms::owner_all);
    }
    TempDir temp;
    fs::path dir = temp.path(), door;
};

// The door server for boards: a board at 127.0.0.1 and one at 127.0.0.2,
// each with its tag, send a caller of the same name; a board at 127.0.0.3
// is not let in, nor is a client that speaks no rlogin.
TEST_F(Services, RloginKeepsEachBoardsCallersApartAndLetsInOnlyAllowedBoards) {
    Server listener;
    start(listener, {kListener, "--rlogin", "--allow", "127.0.0.1=ONE", "--allow",
                     "127.0.0.2/32=TWO", "--port", "0", "--door", door.string()});
    ASSERT_TRUE(listener.told("listening on 127.0.0.1:")) << listener.seen;
    int port = std::stoi(listener.seen.substr(listener.seen.rfind(':') + 1));

    struct Board {
        const char* address;
        std::string handshake;
        std::string reply;  // everything the caller gets until the line closes
    };
    const Board boards[] = {
        {"127.0.0.1", std::string("\0hans\0Hans\0ansi/38400\0", 22),
         std::string("\0", 1) + "args: [-p4] [-nHans@ONE]\r\n"},
        {"127.0.0.2", std::string("\0hans\0Hans\0ansi/38400\0", 22),
         std::string("\0", 1) + "args: [-p4] [-nHans@TWO]\r\n"},
        // No server user: the client user is the name.
        {"127.0.0.2", std::string("\0Erika\0\0vt100/9600\0", 19),
         std::string("\0", 1) + "args: [-p4] [-nErika@TWO]\r\n"},
        {"127.0.0.3", std::string("\0hans\0Hans\0ansi/38400\0", 22), ""},
        // Control bytes leave the name; tag and name fit the list's 69 characters.
        {"127.0.0.1", std::string("\0x\0\x1b[2J", 7) + std::string(80, 'A') + std::string("\0ansi\0", 7),
         std::string("\0", 1) + "args: [-p4] [-n[2J" + std::string(62, 'A') + "@ONE]\r\n"},
        {"127.0.0.1", "GET / HTTP/1.0\r\n\r\n", ""},
    };
    for (const Board& board : boards) {
        SCOPED_TRACE(board.address + (" " + board.reply));
        int caller = connect_from(board.address, port);
        ASSERT_GE(caller, 0);
        ASSERT_TRUE(write_all(caller, board.handshake));
        std::string reply = read_until(caller, "", kPatienceMs);
        // The descriptor number is the door's own business.
        if (reply.size() > 10 && reply.compare(8, 2, "-p") == 0) reply.replace(10, 1, "4");
        EXPECT_EQ(reply, board.reply);
        close(caller);
    }
    EXPECT_TRUE(listener.told("127.0.0.3:")) << listener.seen;
    EXPECT_NE(listener.seen.find("refused: not an allowed address"), std::string::npos)
        << listener.seen;
    EXPECT_TRUE(listener.told("no rlogin client")) << listener.seen;
}

// --translate-auto asks each caller's terminal first: a UTF-8 one gets the
// door's CP437 translated, a CP437 one gets it as it is, and one that does
// not answer gets a plain line and no door.
TEST_F(Services, TranslateAutoAsksEachCallersTerminal) {
    fs::path block = dir / "block-door";
    std::ofstream(block) << "#!/bin/bash\nprintf 'door \\xdb\\r\\n' >&\"${1#-p}\"\nsleep 0.2\n";
    fs::permissions(block, fs::perms::owner_all);
    Server listener;
    start(listener, {kListener, "--translate-auto", "--port", "0", "--door", block.string()});
    ASSERT_TRUE(listener.told("listening on 127.0.0.1:")) << listener.seen;
    int port = std::stoi(listener.seen.substr(listener.seen.rfind(':') + 1));
    const std::string asked = "\x1b[6n\xc3\xa9\x1b[6n\x1b[1;1H\x1b[K";
    struct Caller {
        bool answers, utf8;
        std::string got;
    };
    const Caller callers[] = {
        {true, true, asked + "door \xe2\x96\x88\r\n"},
        {true, false, asked + "door \xdb\r\n"},
        {false, true,
         "\x1b[6n\r\nKISTRON braucht ein ANSI-Terminal. KISTRON needs an ANSI terminal.\r\n"},
    };
    for (const Caller& c : callers) {
        SCOPED_TRACE(c.got);
        int line = connect_from("127.0.0.1", port);
        ASSERT_GE(line, 0);
        CallerTerminal terminal(line, c.answers, c.utf8);
        terminal.finish();
        EXPECT_EQ(terminal.received, c.got);
    }
    EXPECT_TRUE(listener.told("did not answer as an ANSI terminal")) << listener.seen;
}

// Debian's rlogin client, on a terminal of its own, logs in by name.
TEST_F(Services, RloginFromTheRealClient) {
    if (!fs::exists("/usr/bin/rlogin")) GTEST_SKIP() << "no rlogin client (rsh-redone-client)";
    if (geteuid() != 0) GTEST_SKIP() << "rlogin needs root for its reserved port";
    Server listener;
    start(listener, {kListener, "--rlogin", "--allow", "127.0.0.0/8=LOCAL", "--port", "0",
                     "--door", door.string()});
    ASSERT_TRUE(listener.told("listening on 127.0.0.1:")) << listener.seen;
    std::string port = listener.seen.substr(listener.seen.rfind(':') + 1);
    port = port.substr(0, port.find('\n'));
    SpawnOptions client;
    client.args = {"/usr/bin/rlogin", "-l", "Hans Meier", "-p", port, "127.0.0.1"};
    PtyProcess pty = spawn_in_pty(client);
    ASSERT_GT(pty.pid, 0);
    std::string screen = read_until(pty.master, "]\r\n", kPatienceMs);
    EXPECT_NE(screen.find("[-nHans Meier@LOCAL]"), std::string::npos) << screen;
    wait_pty_exit(pty, kPatienceMs);
    close_pty(pty);
    EXPECT_TRUE(listener.told("rlogin caller Hans Meier@LOCAL")) << listener.seen;
}

// What a door arrives with over a connection to the port: the report of
// the fake door (kistron-listen), or the page (kistron-web).
std::string call(int port, const std::string& request = "") {
    int caller = connect_from("127.0.0.1", port);
    if (caller < 0) return "(no connection)";
    write_all(caller, request);
    std::string got = read_until(caller, request.empty() ? "]\r\n" : "</html>", kPatienceMs);
    close(caller);
    return got;
}

const std::string kPageRequest = "GET / HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n";

// A WebSocket to the page's door, as the page opens it: what arrives until
// the fake door's report has.
std::string open_door(int port) {
    int caller = connect_from("127.0.0.1", port);
    if (caller < 0) return "(no connection)";
    write_all(caller,
              "GET /door HTTP/1.1\r\nHost: 127.0.0.1\r\nUpgrade: websocket\r\n"
              "Connection: Upgrade\r\nSec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\n"
              "Sec-WebSocket-Version: 13\r\nSec-WebSocket-Protocol: kistron\r\n\r\n");
    std::string got = read_until(caller, "]\r\n", kPatienceMs);
    close(caller);
    return got;
}

TEST_F(Services, BothServersTakeTheSocketSystemdPasses) {
    if (!fs::exists("/usr/bin/systemd-socket-activate")) GTEST_SKIP() << "no systemd-socket-activate";
    std::ofstream(dir / "kistron.scr");
    struct Run {
        const char* what;
        std::vector<std::string> args;
    };
    const Run runs[] = {
        {"listen, Accept=no", {kListener, "--door", door.string()}},
        {"listen, Accept=yes", {kListener, "--inetd", "--door", door.string()}},
        // The doors named by their arguments: no visitor is asked for a name.
        {"web, Accept=no", {kWeb, "--door", door.string(), "--dir", dir.string(), "--", "-nWeb"}},
        {"web, Accept=yes",
         {kWeb, "--inetd", "--door", door.string(), "--dir", dir.string(), "--", "-nWeb"}},
    };
    for (const Run& run : runs) {
        SCOPED_TRACE(run.what);
        bool web = run.args[0] == kWeb;
        if (web && !fs::exists(kWeb)) continue;  // built without the web front door
        bool accept = run.args[1] == "--inetd";
        int port = free_loopback_port();
        std::vector<std::string> args{"/usr/bin/systemd-socket-activate", "-l",
                                      "127.0.0.1:" + std::to_string(port)};
        if (accept) args.insert(args.end(), {"--accept", "--inetd"});
        args.insert(args.end(), run.args.begin(), run.args.end());
        Server server;
        start(server, args);
        ASSERT_TRUE(server.told("Listening on")) << server.seen;
        // Twice: a passed listener serves every caller; with Accept=yes every
        // caller gets a server of its own.
        for (int caller = 0; caller < 2; ++caller) {
            if (web) {
                EXPECT_NE(call(port, kPageRequest).find("<title>KISTRON</title>"),
                          std::string::npos);
                std::string door_says = open_door(port);
                EXPECT_NE(door_says.find("HTTP/1.1 101"), std::string::npos) << door_says;
                EXPECT_NE(door_says.find("args: [-p"), std::string::npos) << door_says;
            } else {
                EXPECT_NE(call(port).find("args: [-p"), std::string::npos);
            }
        }
        if (!accept) {
            EXPECT_TRUE(server.told("(from systemd)")) << server.seen;
        }
    }
}

TEST_F(Services, BothServersServeTheConnectionARealInetdPasses) {
    if (!fs::exists("/usr/sbin/inetd")) GTEST_SKIP() << "no inetd (openbsd-inetd)";
    if (geteuid() != 0) GTEST_SKIP() << "inetd runs its services as a named user: needs root";
    std::ofstream(dir / "kistron.scr");
    int listen_port = free_loopback_port(), web_port = free_loopback_port();
    fs::path conf = dir / "inetd.conf";
    std::ofstream(conf) << "127.0.0.1:" << listen_port << "\tstream\ttcp\tnowait\troot\t"
                        << kListener << "\tkistron-listen --inetd --door " << door.string()
                        << "\n"
                        << "127.0.0.1:" << web_port << "\tstream\ttcp\tnowait\troot\t" << kWeb
                        << "\tkistron-web --inetd --door " << door.string() << " --dir "
                        << dir.string() << " -- -nWeb\n";
    Server inetd;
    start(inetd, {"/usr/sbin/inetd", "-d", "-i", conf.string()});
    ASSERT_TRUE(inetd.told("ADD: 127.0.0.1:" + std::to_string(listen_port))) << inetd.seen;
    for (int caller = 0; caller < 2; ++caller) {
        SCOPED_TRACE(caller);
        // The listener's own lines would go to the caller on inetd's
        // standard error; the caller gets the door's bytes only.
        std::string got = call(listen_port);
        EXPECT_TRUE(got.starts_with("args: [-p")) << got;
        if (!fs::exists(kWeb)) continue;
        EXPECT_NE(call(web_port, kPageRequest).find("<title>KISTRON</title>"), std::string::npos);
        std::string door_says = open_door(web_port);
        EXPECT_NE(door_says.find("args: [-p"), std::string::npos) << door_says;
    }
}

// The words of a line, split at blanks and tabs.
std::vector<std::string> words(const std::string& line) {
    std::vector<std::string> out;
    std::istringstream in(line);
    for (std::string word; in >> word;) out.push_back(word);
    return out;
}

std::string line_starting(const fs::path& file, const std::string& start) {
    std::ifstream in(file);
    for (std::string line; std::getline(in, line);)
        if (line.starts_with(start)) return line;
    return "";
}

// The unit files and the inetd line as installed, each run as systemd and
// inetd would run it (the door and its directory added for the test).
TEST_F(Services, TheInstalledUnitsAndInetdLineStartTheListener) {
    fs::path prefix = dir / "prefix";
    SpawnOptions install;
    install.args = {KISTRON_CMAKE, "--install", KISTRON_BUILD_DIR, "--prefix", prefix.string()};
    CapturedRun installed = run_captured(install, 120000);
    ASSERT_EQ(installed.code, 0) << installed.out << installed.err;
    fs::path units = prefix / "share/kistron/systemd";
    for (const char* unit : {"kistron-listen.socket", "kistron-listen.service"})
        EXPECT_TRUE(fs::is_regular_file(units / unit)) << unit;
    if (fs::exists(kWeb)) {
        for (const char* unit : {"kistron-web.socket", "kistron-web.service"})
            EXPECT_TRUE(fs::is_regular_file(units / unit)) << unit;
    }
    if (fs::exists("/usr/bin/systemd-analyze")) {
        SpawnOptions verify;
        verify.args = {"/usr/bin/systemd-analyze", "verify", "--man=no"};
        for (const auto& entry : fs::directory_iterator(units))
            verify.args.push_back(entry.path().string());
        CapturedRun verified = run_captured(verify, 60000);
        EXPECT_EQ(verified.code, 0) << verified.out << verified.err;
    }
    std::vector<std::string> test_door = {"--dir", dir.string(), "--door", door.string()};

    // systemd: the socket unit's port, the service's command line.
    EXPECT_EQ(line_starting(units / "kistron-listen.socket", "ListenStream="), "ListenStream=2323");
    std::vector<std::string> command =
        words(line_starting(units / "kistron-listen.service", "ExecStart=").substr(10));
    ASSERT_FALSE(command.empty());
    EXPECT_EQ(command[0], (prefix / "bin/kistron-listen").string());
    if (fs::exists("/usr/bin/systemd-socket-activate")) {
        int port = free_loopback_port();
        std::vector<std::string> args{"/usr/bin/systemd-socket-activate", "-l",
                                      "127.0.0.1:" + std::to_string(port)};
        args.insert(args.end(), command.begin(), command.end());
        args.insert(args.end(), test_door.begin(), test_door.end());
        Server server;
        start(server, args);
        ASSERT_TRUE(server.told("Listening on")) << server.seen;
        EXPECT_NE(call(port).find("args: [-p"), std::string::npos);
    }

    // inetd: the installed line, on a free port and as root.
    std::vector<std::string> inetd_line = words(line_starting(prefix / "share/kistron/kistron.inetd", "2323"));
    ASSERT_GE(inetd_line.size(), 7u);
    EXPECT_EQ(inetd_line[5], (prefix / "bin/kistron-listen").string());
    if (fs::exists("/usr/sbin/inetd") && geteuid() == 0) {
        int port = free_loopback_port();
        std::ofstream conf(dir / "inetd.conf");
        conf << "127.0.0.1:" << port;
        for (size_t i = 1; i < inetd_line.size(); ++i)
            conf << (i == 5 || i == 6 ? "\t" : " ") << (i == 4 ? "root" : inetd_line[i]);
        for (const auto& word : test_door) conf << " " << word;
        conf << "\n";
        conf.close();
        Server inetd;
        start(inetd, {"/usr/sbin/inetd", "-d", "-i", (dir / "inetd.conf").string()});
        ASSERT_TRUE(inetd.told("ADD: 127.0.0.1:" + std::to_string(port))) << inetd.seen;
        EXPECT_NE(call(port).find("args: [-p"), std::string::npos);
    }
}

}  // namespace
