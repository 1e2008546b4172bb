// The league as boards run it: three boards with real binkd mailers on
// loopback, one of them the hub. A caller solves a level through board A's
// door; A exports, its mailer calls the hub, the hub imports and passes the
// packet on, board C's mailer calls the hub and C's league bulletin shows A's
// player with A's tag.

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "support/door_session.h"
#include "support/league_boards.h"

namespace {

namespace fs = std::filesystem;

const char kBinkd[] = "/usr/sbin/binkd";

int free_port() {
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    int port = -1;
    if (bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
        getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size) == 0)
        port = ntohs(address.sin_port);
    close(fd);
    return port;
}

bool accepts(int port, int timeout_ms) {
    auto give_up = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    while (std::chrono::steady_clock::now() < give_up) {
        int fd = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        address.sin_port = htons(static_cast<uint16_t>(port));
        bool connected = connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
        close(fd);
        if (connected) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
}

// One board's mailer: its inbound, outbound and configuration, with a
// node line for each board it talks to.
struct Mailer {
    std::string dir, config, inbound, outbound;
    int port = -1;
    pid_t server = -1;

    Mailer(const LeagueBoard& board, const std::string& place) : dir(place) {
        inbound = dir + "/inb";
        outbound = dir + "/outb";
        config = dir + "/binkd.cfg";
        port = free_port();
        for (const char* sub : {"inb/unsecure", "outb", "tmp"}) fs::create_directories(dir + "/" + sub);
        write_text(config, "domain fidonet " + outbound + " 2\n"
                           "address " + board.address + "@fidonet\n"
                           "sysname \"Board " + board.tag + "\"\nsysop \"Sysop\"\nlocation \"Loopback\"\n"
                           "nodeinfo 115200,TCP,BINKP\n"
                           "iport " + std::to_string(port) + "\n"
                           "inbound " + inbound + "\ninbound-nonsecure " + inbound + "/unsecure\n"
                           "temp-inbound " + dir + "/tmp\n"
                           "log " + dir + "/binkd.log\nloglevel 6\nconlog 0\n");
    }
    void link(const LeagueBoard& board, const Mailer& other, const std::string& password) const {
        std::string text = read_text(config);
        text += "node " + board.address + "@fidonet 127.0.0.1:" + std::to_string(other.port) + " " + password + "\n";
        write_text(config, text);
    }
    void serve() {
        SpawnOptions options;
        options.args = {kBinkd, "-s", config};
        errors = open((dir + "/binkd.err").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        options.stderr_fd = errors;
        options.stdout_fd = errors;
        server = spawn_process(options);
    }
    // Calls `address` once and ends when the session is over (binkd's poll).
    int poll(const std::string& address) const {
        SpawnOptions options;
        options.args = {kBinkd, "-p", "-P", address, config};
        return run_captured(options, 60000).code;
    }
    std::string log() const { return read_text(dir + "/binkd.err") + read_text(dir + "/binkd.log"); }
    ~Mailer() {
        if (server > 0) kill_process(server);
        if (errors >= 0) close(errors);
    }
    int errors = -1;
};

TEST(LeagueBinkd, ACallersLevelOnBoardAReachesBoardCsBulletin) {
    ASSERT_TRUE(fs::exists(kBinkd)) << "binkd is missing: scripts/install-deps test installs it";
    GameDir door_a({kCorridorLevel, kOnePushLevel});
    LeagueBoards league({"AAA", "HUB", "CCC"}, {{"AAA", door_a.path}});
    const LeagueBoard &a = league.board("AAA"), &hub = league.board("HUB"), &c = league.board("CCC");
    Mailer mail_a(a, league.root.path() + "/ftn-a"), mail_hub(hub, league.root.path() + "/ftn-hub"),
        mail_c(c, league.root.path() + "/ftn-c");
    mail_a.link(hub, mail_hub, "secretA");
    mail_c.link(hub, mail_hub, "secretC");
    mail_hub.link(a, mail_a, "secretA");
    mail_hub.link(c, mail_c, "secretC");
    league.extra_lines["AAA"] = "outbound " + mail_a.outbound + " 2\n";
    league.extra_lines["CCC"] = "outbound " + mail_c.outbound + " 2\n";
    league.extra_lines["HUB"] = "outbound " + mail_hub.outbound + " 2\nflavour hold\n";
    league.write_league_files("HUB");
    league.write_scores("CCC", "Carl,4,200\r\n");
    mail_hub.serve();
    ASSERT_TRUE(accepts(mail_hub.port, 10000)) << mail_hub.log();

    // A caller solves the first level through board A's door.
    {
        DoorSession door(door_a, {"-nAnna"});
        ASSERT_TRUE(door.wait_for("Highscore-Liste <KISTRON.SCR> fehlt!!"));
        ASSERT_TRUE(door.press(" ", "Weitermachen"));
        door.send("1");
        ASSERT_TRUE(door.wait_for("Schritte:   0"));
        door.send("\x1b[C\x1b[C");
        ASSERT_TRUE(door.wait_for("Schritte:   2"));
        ASSERT_TRUE(door.press("\x1b[C", "Gratulation !!"));
        ASSERT_TRUE(door.press("o", "Ebene:   2"));
        ASSERT_TRUE(door.press("x", "schon aufh\xC3\xB6ren ?"));
        door.send("j");
        ASSERT_EQ(door.wait_exit_code(), 0);
    }
    ASSERT_EQ(door_a.scores(), "Anna,1,2\r\n");

    // A exports into its outbound for the hub: the packet waits in A's mail
    // folder, listed in the flow file of 2:240/2 to be deleted once sent.
    CapturedRun exported = league_tool(a.dir, {"export"});
    ASSERT_EQ(exported.code, 0) << exported.err;
    std::vector<std::string> waiting = files_in(a.dir + "/league/mail/HUB");
    ASSERT_EQ(waiting.size(), 1u);
    EXPECT_EQ(read_text(mail_a.outbound + "/00f00002.flo"), "^" + a.dir + "/league/mail/HUB/" + waiting[0] + "\n");
    EXPECT_EQ(league_tool(c.dir, {"export"}).code, 0);

    // The mailers' sessions: A and C call the hub.
    ASSERT_EQ(mail_a.poll(hub.address), 0) << mail_a.log();
    ASSERT_EQ(mail_c.poll(hub.address), 0) << mail_c.log();
    EXPECT_TRUE(files_in(a.dir + "/league/mail/HUB").empty()) << "binkd deletes what it sent";
    ASSERT_EQ(files_in(mail_hub.inbound).size(), 2u) << mail_hub.log();

    // The hub merges both and passes each on to the other member, on hold
    // until that member calls.
    CapturedRun imported = league_tool(hub.dir, {"import", mail_hub.inbound});
    ASSERT_EQ(imported.code, 0) << imported.err;
    EXPECT_EQ(read_text(hub.dir + "/league/league.lst"), "CCC,4,200,Carl\nAAA,1,2,Anna\n");
    EXPECT_TRUE(fs::exists(mail_hub.outbound + "/00f00003.hlo"));
    EXPECT_TRUE(fs::exists(mail_hub.outbound + "/00f00001.hlo"));

    // C calls the hub again and gets the league's list back.
    ASSERT_EQ(mail_c.poll(hub.address), 0) << mail_c.log();
    CapturedRun at_c = league_tool(c.dir, {"import", mail_c.inbound});
    ASSERT_EQ(at_c.code, 0) << at_c.err;
    std::string bulletin = league.root.path() + "/league.asc";
    ASSERT_EQ(league_tool(c.dir, {"bulletin", "--text", bulletin, "--ansi", league.root.path() + "/league.ans"}).code, 0);
    std::string text = read_text(bulletin);
    EXPECT_EQ(text.substr(0, 24), "Test League - Saison 1, ");
    EXPECT_NE(text.find("    1  Carl                                   CCC           5       200\r\n"), std::string::npos)
        << text;
    EXPECT_NE(text.find("    2  Anna                                   AAA           2         2\r\n"), std::string::npos)
        << text;
    std::string ansi = read_text(league.root.path() + "/league.ans");
    EXPECT_NE(ansi.find("Anna"), std::string::npos);
    EXPECT_NE(ansi.find("AAA"), std::string::npos);

    // And A, calling again, gets C's player.
    ASSERT_EQ(mail_a.poll(hub.address), 0) << mail_a.log();
    ASSERT_EQ(league_tool(a.dir, {"import", mail_a.inbound}).code, 0);
    EXPECT_EQ(read_text(a.dir + "/league/league.lst"), "CCC,4,200,Carl\nAAA,1,2,Anna\n");
}

}  // namespace
