// kistron-league on door directories of its own, run as a sysop runs it:
// packets exported and imported through plain folders, bad packets refused,
// the merge the same whatever the order, and runs killed at any moment.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <random>

#include "league/merge.h"
#include "league/outbound.h"
#include "league/packet.h"
#include "support/league_boards.h"

namespace {

namespace fs = std::filesystem;

// A player of the door's list, as a packet carries it.
league::PacketEntry player(const std::string& name, int16_t level, int32_t steps) { return {name, level, steps}; }

TEST(LeagueTool, KeygenKeepsTheSecretKeyToItsOwner) {
    TempDir door;
    CapturedRun made = league_tool(door.path(), {"keygen"});
    ASSERT_EQ(made.code, 0) << made.err;
    EXPECT_EQ(made.out.size(), 65u);  // 64 hex digits and the line end
    struct stat status;
    ASSERT_EQ(stat((door / "kistron.league.key").c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 0777, 0600u);
    std::string key = read_text(door / "kistron.league.key");

    // A second keygen refuses to replace it; --force does.
    CapturedRun again = league_tool(door.path(), {"keygen"});
    EXPECT_EQ(again.code, 73);
    EXPECT_NE(again.err.find("a secret key exists already"), std::string::npos) << again.err;
    EXPECT_EQ(read_text(door / "kistron.league.key"), key);
    CapturedRun forced = league_tool(door.path(), {"keygen", "--force"});
    EXPECT_EQ(forced.code, 0);
    EXPECT_NE(read_text(door / "kistron.league.key"), key);
    ASSERT_EQ(stat((door / "kistron.league.key").c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 0777, 0600u);
}

// Two boards without a hub, carrying packets through a shared folder.
TEST(LeagueTool, TwoBoardsThroughASharedFolder) {
    LeagueBoards league({"NORD", "SUED"});
    league.write_league_files("");
    league.write_scores("NORD", "Anna,3,120\r\nBert,2,80\r\n");
    league.write_scores("SUED", "Anna,5,300\r\n");
    std::string shared = league.root.path() + "/shared";
    fs::create_directories(shared);
    std::string scores_before = read_text(league.board("NORD").dir + "/kistron.scr");

    ASSERT_EQ(league_tool(league.board("NORD").dir, {"export", "--to", shared}).code, 0);
    ASSERT_EQ(files_in(shared).size(), 1u);
    // A list that has not changed makes no second packet.
    ASSERT_EQ(league_tool(league.board("NORD").dir, {"export", "--to", shared}).code, 0);
    ASSERT_EQ(files_in(shared).size(), 1u);
    CapturedRun imported = league_tool(league.board("SUED").dir, {"import", shared});
    EXPECT_EQ(imported.code, 0) << imported.err;
    EXPECT_EQ(imported.err, "");
    EXPECT_TRUE(files_in(shared).empty());
    ASSERT_EQ(league_tool(league.board("SUED").dir, {"export", "--to", shared}).code, 0);
    ASSERT_EQ(league_tool(league.board("NORD").dir, {"import", shared}).code, 0);

    // Both boards list the same league; the same name on two boards is two
    // players, each with the board's tag.
    const std::string list =
        "Test League, season 1\n"
        "rank solved      steps  board     name\n"
        "   1      5        300  SUED      Anna\n"
        "   2      3        120  NORD      Anna\n"
        "   3      2         80  NORD      Bert\n";
    for (const char* tag : {"NORD", "SUED"}) {
        CapturedRun listed = league_tool(league.board(tag).dir, {"list"});
        EXPECT_EQ(listed.code, 0);
        EXPECT_EQ(listed.out, list) << tag;
        EXPECT_EQ(read_text(league.board(tag).dir + "/league/league.lst"),
                  "SUED,5,300,Anna\nNORD,3,120,Anna\nNORD,2,80,Bert\n");
    }
    // The door's list is only read.
    EXPECT_EQ(read_text(league.board("NORD").dir + "/kistron.scr"), scores_before);

    // The bulletins speak the door's language: German by default, English
    // with the English message file.
    write_text(league.board("SUED").dir + "/kistron.msg", read_text(KISTRON_SOURCE_DIR "/languages/english.msg"));
    struct Bulletin {
        const char* tag;
        std::string title, heading, first;
    };
    const std::vector<Bulletin> bulletins = {
        {"NORD", "Test League - Saison 1, Stand ",
         "   Nr  Name                                   Box       Ebene  Schritte\r\n",
         "    1  Anna                                   SUED          6       300\r\n"},
        {"SUED", "Test League - season 1, as of ",
         "  No.  Name                                   Board     Level     Steps\r\n",
         "    1  Anna                                   SUED          6       300\r\n"},
    };
    for (const Bulletin& b : bulletins) {
        SCOPED_TRACE(b.tag);
        std::string path = league.root.path() + "/" + b.tag + ".asc";
        CapturedRun run = league_tool(league.board(b.tag).dir, {"bulletin", "--text", path});
        EXPECT_EQ(run.code, 0) << run.err;
        EXPECT_EQ(run.err, "");
        std::string text = read_text(path);
        EXPECT_EQ(text.substr(0, b.title.size()), b.title);
        EXPECT_NE(text.find("\r\n\r\n" + b.heading), std::string::npos) << text;
        EXPECT_NE(text.find(b.first), std::string::npos) << text;
        EXPECT_NE(text.find("    3  Bert                                   NORD          3        80\r\n"),
                  std::string::npos)
            << text;
    }
}

// Every kind of bad packet goes into the bad folder with its reason, and
// the league's list stays as it was.
TEST(LeagueTool, BadPacketsAreRefusedIntoTheBadFolder) {
    LeagueBoards league({"HUB", "AAA", "BBB"});
    league.write_league_files("HUB");
    const LeagueBoard& hub = league.board("HUB");
    const LeagueBoard& a = league.board("AAA");
    LeagueBoard stranger{"ZZZ", "2:240/99", "", league::make_key_pair()};
    std::string inbound = league.root.path() + "/inbound";
    fs::create_directories(inbound);

    // The hub knows AAA's packet of sequence 10 and plays season 2.
    const std::string merged = make_packet("Test League", "AAA", 1, 10, {player("Anna", 3, 120)}, a.key);
    write_text(inbound + "/aaa-1-10.klp", merged);
    ASSERT_EQ(league_tool(hub.dir, {"import", inbound}).code, 0);
    std::string list_before = read_text(hub.dir + "/league/league.lst");
    ASSERT_EQ(list_before, "AAA,3,120,Anna\n");

    std::string forged = merged;
    forged.replace(forged.find("entry 3 120"), 11, "entry 9 120");
    std::string valid_later = make_packet("Test League", "AAA", 1, 11, {player("Anna", 4, 130)}, a.key);
    std::string garbage;
    std::mt19937 random(7);
    for (int i = 0; i < 3000; ++i) garbage.push_back(static_cast<char>(random()));
    struct Case {
        const char* what;
        std::string bytes;
        std::string reason;
    };
    const std::vector<Case> cases = {
        {"forged entry", forged, "the signature is not AAA's: forged or damaged"},
        {"signed by another key",
         make_packet("Test League", "AAA", 1, 11, {player("Anna", 9, 1)}, stranger.key),
         "the signature is not AAA's: forged or damaged"},
        {"replayed", merged, "a copy of the packet merged last from AAA, sequence number 10"},
        {"older sequence", make_packet("Test League", "AAA", 1, 9, {player("Anna", 9, 1)}, a.key),
         "sequence number 9 is not above 10, the last from AAA: replayed or old"},
        {"another league", make_packet("Other League", "AAA", 1, 12, {player("Anna", 9, 1)}, a.key),
         "a packet of another league, \"Other League\""},
        {"non-member", make_packet("Test League", "ZZZ", 1, 1, {player("Zed", 9, 1)}, stranger.key),
         "from ZZZ, which is no member of this league"},
        {"truncated", valid_later.substr(0, valid_later.size() / 2), "no sound league packet: truncated after line"},
        {"signature cut", valid_later.substr(0, valid_later.size() - 10), "no sound league packet: truncated after line 9"},
        {"oversized", std::string(league::kMaxPacketBytes + 1, 'x'), "larger than 49152 bytes"},
        {"garbage", garbage, "no sound league packet: not a league packet"},
        {"empty", "", "no sound league packet: not a league packet"},
        {"a season's start from a member",
         [&] {
             league::Packet start;
             start.league = "Test League";
             start.kind = league::PacketKind::season;
             start.board = "AAA";
             start.season = 2;
             start.seq = 20;
             std::string body = league::packet_body(start);
             return league::packet_text(body, league::sign(body, a.key));
         }(),
         "a season's start from AAA, which is not the hub"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        write_text(inbound + "/bad-one.klp", c.bytes);
        CapturedRun run = league_tool(hub.dir, {"import", inbound});
        EXPECT_EQ(run.code, 1);
        EXPECT_NE(run.err.find("bad-one.klp: refused, moved to "), std::string::npos) << run.err;
        EXPECT_NE(run.err.find(c.reason), std::string::npos) << run.err;
        EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
        EXPECT_TRUE(files_in(inbound).empty());
        std::vector<std::string> bad = files_in(inbound + "/bad");
        ASSERT_FALSE(bad.empty());
        // Never lost: the bad folder keeps the bytes as they came.
        EXPECT_EQ(read_text(inbound + "/bad/" + bad.back()), c.bytes);
        EXPECT_EQ(read_text(hub.dir + "/league/league.lst"), list_before);
        fs::remove_all(inbound + "/bad");
    }

    // The hub starts season 2: a packet of season 1 is then refused.
    CapturedRun season = league_tool(hub.dir, {"season"});
    ASSERT_EQ(season.code, 0) << season.err;
    EXPECT_EQ(season.out, "season 2\n");
    EXPECT_EQ(read_text(hub.dir + "/league/league.lst"), "");
    write_text(inbound + "/old.klp", valid_later);
    CapturedRun old = league_tool(hub.dir, {"import", inbound});
    EXPECT_EQ(old.code, 1);
    EXPECT_NE(old.err.find("of season 1, but the league plays season 2"), std::string::npos) << old.err;
    EXPECT_EQ(files_in(inbound + "/bad"), std::vector<std::string>{"old.klp"});
}

// Seasons reach the members through the hub's signed start; a member's packet
// of a season the board has not heard of yet waits in the inbound.
TEST(LeagueTool, TheHubStartsASeason) {
    LeagueBoards league({"HUB", "AAA"});
    league.write_league_files("HUB");
    const LeagueBoard& hub = league.board("HUB");
    const LeagueBoard& a = league.board("AAA");
    league.write_scores("AAA", "Anna,3,120\r\n");
    std::string to_a = league.root.path() + "/to_a", to_hub = league.root.path() + "/to_hub";
    fs::create_directories(to_a);
    fs::create_directories(to_hub);

    CapturedRun refused = league_tool(a.dir, {"season"});
    EXPECT_EQ(refused.code, 1);
    EXPECT_NE(refused.err.find("only the hub starts a season"), std::string::npos) << refused.err;

    ASSERT_EQ(league_tool(hub.dir, {"season"}).code, 0);
    // Without an outbound the start waits in the hub's mail folder for AAA.
    std::vector<std::string> mail = files_in(hub.dir + "/league/mail/AAA");
    ASSERT_EQ(mail.size(), 1u);
    EXPECT_TRUE(mail[0].starts_with("hub-s2-")) << mail[0];

    // A packet of season 2 that arrives before the start waits for it.
    std::string early = make_packet("Test League", "HUB", 2, 5, {player("Hugo", 1, 10)}, hub.key);
    write_text(to_a + "/hub-2-5.klp", early);
    CapturedRun waiting = league_tool(a.dir, {"import", to_a});
    EXPECT_EQ(waiting.code, 0);
    EXPECT_NE(waiting.err.find("waits for the hub's start of that season"), std::string::npos) << waiting.err;
    EXPECT_EQ(files_in(to_a), std::vector<std::string>{"hub-2-5.klp"});

    fs::rename(hub.dir + "/league/mail/AAA/" + mail[0], to_a + "/" + mail[0]);
    CapturedRun started = league_tool(a.dir, {"import", to_a});
    EXPECT_EQ(started.code, 0) << started.err;
    EXPECT_TRUE(files_in(to_a).empty());
    EXPECT_EQ(league_tool(a.dir, {"list"}).out.substr(0, 22), "Test League, season 2\n");
    EXPECT_EQ(read_text(a.dir + "/league/league.lst"), "HUB,1,10,Hugo\n");

    // AAA's packets now carry season 2 and are merged at the hub.
    ASSERT_EQ(league_tool(a.dir, {"export", "--to", to_hub}).code, 0);
    ASSERT_EQ(league_tool(hub.dir, {"import", to_hub}).code, 0);
    EXPECT_EQ(read_text(hub.dir + "/league/league.lst"), "AAA,3,120,Anna\n");
}

// The merge: the newest packet of each board stands for it, whatever the
// order of the packets, however often one came and whether older ones were
// lost.
TEST(LeagueMerge, OrderRepetitionAndLossDoNotChangeTheList) {
    std::mt19937 random(2024);
    std::vector<league::Packet> packets;
    std::vector<const league::Packet*> newest;
    for (int board = 0; board < 12; ++board) {
        int versions = 1 + static_cast<int>(random() % 4);
        for (int version = 0; version < versions; ++version) {
            league::Packet packet;
            packet.board = "B" + std::to_string(board);
            packet.season = 1;
            packet.seq = 100 + version * 7;
            int players = static_cast<int>(random() % 30);
            for (int p = 0; p < players; ++p)
                // Few distinct figures, so that ties between boards are common.
                packet.entries.push_back(player("P" + std::to_string(random() % 40) + "." + std::to_string(p),
                                                static_cast<int16_t>(random() % 4),
                                                static_cast<int32_t>(random() % 5)));
            packets.push_back(packet);
        }
    }
    // A packet of another season and a season's start count for nothing.
    league::Packet other = packets.front();
    other.season = 2;
    other.seq = 9999;
    league::Packet start;
    start.kind = league::PacketKind::season;
    start.board = "B0";
    start.seq = 99999;
    packets.push_back(other);
    packets.push_back(start);

    std::vector<const league::Packet*> all;
    for (const league::Packet& packet : packets) all.push_back(&packet);
    std::vector<league::LeaguePlayer> expected = league::merge_packets(all, 1);
    ASSERT_FALSE(expected.empty());
    for (std::size_t i = 1; i < expected.size(); ++i)
        EXPECT_TRUE(league::ranks_before(expected[i - 1], expected[i]));

    for (int trial = 0; trial < 200; ++trial) {
        std::vector<const league::Packet*> arrived;
        for (const league::Packet* packet : all) {
            bool is_newest = true;
            for (const league::Packet* other_packet : all)
                if (other_packet->board == packet->board && other_packet->season == packet->season &&
                    other_packet->kind == packet->kind && other_packet->seq > packet->seq)
                    is_newest = false;
            // Older packets may be lost; any packet may come several times.
            int copies = static_cast<int>(random() % 3) + (is_newest ? 1 : 0);
            for (int c = 0; c < copies; ++c) arrived.push_back(packet);
        }
        std::shuffle(arrived.begin(), arrived.end(), random);
        std::vector<league::LeaguePlayer> got = league::merge_packets(arrived, 1);
        ASSERT_EQ(got.size(), expected.size()) << "trial " << trial;
        for (std::size_t i = 0; i < got.size(); ++i) {
            EXPECT_EQ(got[i].tag, expected[i].tag);
            EXPECT_EQ(got[i].name, expected[i].name);
            EXPECT_EQ(got[i].level, expected[i].level);
            EXPECT_EQ(got[i].steps, expected[i].steps);
        }
    }
}

// The same through the tool: packets of three boards arriving in random
// batches and orders, some twice, give the same list at the hub.
TEST(LeagueMerge, ImportsInAnyOrderGiveTheSameList) {
    LeagueBoards league({"HUB", "AAA", "BBB", "CCC"});
    league.write_league_files("HUB");
    std::vector<std::pair<std::string, std::string>> packets;  // file name, bytes
    std::mt19937 random(99);
    for (const char* tag : {"AAA", "BBB", "CCC"}) {
        for (int seq = 1; seq <= 3; ++seq) {
            std::vector<league::PacketEntry> entries;
            for (int p = 0; p < 3; ++p)
                entries.push_back(player("Name" + std::to_string(p), static_cast<int16_t>(random() % 3 + seq),
                                         static_cast<int32_t>(random() % 50)));
            packets.push_back({std::string(tag) + "-" + std::to_string(seq) + ".klp",
                               make_packet("Test League", tag, 1, seq, entries, league.board(tag).key)});
        }
    }
    std::string expected;
    for (int trial = 0; trial < 6; ++trial) {
        SCOPED_TRACE(trial);
        const LeagueBoard& hub = league.board("HUB");
        fs::remove_all(hub.dir + "/league");
        std::string inbound = league.root.path() + "/in" + std::to_string(trial);
        fs::create_directories(inbound);
        std::vector<std::pair<std::string, std::string>> arriving = packets;
        arriving.push_back(packets[random() % packets.size()]);  // one twice
        std::shuffle(arriving.begin(), arriving.end(), random);
        // Three mailer sessions, each followed by an import.
        for (std::size_t i = 0; i < arriving.size(); ++i) {
            write_text(inbound + "/" + arriving[i].first, arriving[i].second);
            if (i % 4 == 3 || i + 1 == arriving.size()) {
                CapturedRun run = league_tool(hub.dir, {"import", inbound});
                EXPECT_TRUE(run.code == 0 || run.code == 1) << run.err;
            }
        }
        std::string list = read_text(hub.dir + "/league/league.lst");
        if (trial == 0) expected = list;
        EXPECT_EQ(list, expected);
        EXPECT_TRUE(files_in(inbound).empty());
    }
    EXPECT_EQ(std::count(expected.begin(), expected.end(), '\n'), 9);
}

}  // namespace

namespace {

// Addresses to flow files as binkd looks for them: the outbound's own zone
// in the outbound, another zone in outbound.zzz, a point in the node's .pnt.
TEST(LeagueOutbound, FlowFilesAreNamedByAddress) {
    struct Case {
        const char* address;
        char flavour;
        const char* path;  // "" when the address is refused
    };
    const std::vector<Case> cases = {
        {"2:240/100", 'f', "/out/00f00064.flo"},
        {"2:240/100@fidonet", 'c', "/out/00f00064.clo"},
        {"1:1/1", 'h', "/out.001/00010001.hlo"},
        {"2:5020/1042.7", 'f', "/out/139c0412.pnt/00000007.flo"},
        {"4095:65535/65535", 'd', "/out.fff/ffffffff.dlo"},
        {"2:240", 'f', ""},
        {"0:1/1", 'f', ""},
        {"2:240/100.", 'f', ""},
        {"2:65536/1", 'f', ""},
        {"2:240/100x", 'f', ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.address);
        league::FtnAddress address;
        bool parsed = league::parse_address(c.address, &address);
        EXPECT_EQ(parsed, *c.path != '\0');
        if (parsed) {
            EXPECT_EQ(league::flow_file_path("/out", 2, address, c.flavour), c.path);
        }
    }
}

// While the mailer holds a node's busy flag the packet waits in the mail
// folder; the next run lists it, once.
TEST(LeagueOutbound, ABusyNodeMakesThePacketWait) {
    LeagueBoards league({"HUB", "AAA"});
    std::string outbound = league.root.path() + "/outb";
    league.extra_lines["AAA"] = "outbound " + outbound + " 2\nflavour crash\n";
    league.write_league_files("HUB");
    const LeagueBoard& a = league.board("AAA");
    league.write_scores("AAA", "Anna,3,120\r\n");
    fs::create_directories(outbound);
    write_text(outbound + "/00f00001.bsy", "4711\n");  // HUB is 2:240/1

    CapturedRun busy = league_tool(a.dir, {"export"}, {"KISTRON_LEAGUE_WAIT=0"});
    EXPECT_EQ(busy.code, 75);
    EXPECT_NE(busy.err.find("00f00001.bsy: the mailer is busy with this node"), std::string::npos) << busy.err;
    EXPECT_NE(busy.err.find("waits for the next run"), std::string::npos) << busy.err;
    EXPECT_FALSE(fs::exists(outbound + "/00f00001.clo"));
    std::vector<std::string> waiting = files_in(a.dir + "/league/mail/HUB");
    ASSERT_EQ(waiting.size(), 1u);

    // A wait that is no number is named, and the default wait used.
    CapturedRun named = league_tool(a.dir, {"list"}, {"KISTRON_LEAGUE_WAIT=soon"});
    EXPECT_EQ(named.code, 0);
    EXPECT_NE(named.err.find("KISTRON_LEAGUE_WAIT=soon is no number of seconds from 0 to 600; 10 is used"),
              std::string::npos)
        << named.err;

    fs::remove(outbound + "/00f00001.bsy");
    for (int run = 0; run < 2; ++run) {
        CapturedRun again = league_tool(a.dir, {"export"});
        EXPECT_EQ(again.code, 0) << again.err;
    }
    EXPECT_EQ(read_text(outbound + "/00f00001.clo"), "^" + a.dir + "/league/mail/HUB/" + waiting[0] + "\n");
    EXPECT_FALSE(fs::exists(outbound + "/00f00001.bsy"));
}

// A league file with a fault is named with its line and reason, and nothing
// is made; a secret key that others may read is refused.
TEST(LeagueTool, AFaultyLeagueFileOrKeyStopsTheTool) {
    LeagueBoards league({"AAA", "BBB"});
    league.write_league_files("");
    const LeagueBoard& a = league.board("AAA");
    const std::string good = read_text(a.dir + "/kistron.league");
    std::string key_a = league::to_hex(a.key.public_key);
    struct Case {
        std::string text;
        std::string err;
    };
    const std::vector<Case> cases = {
        {good + "hub ZZZ\n", "kistron.league: no member line for the hub ZZZ"},
        {good + "colour blue\n", "kistron.league: line 6: unknown setting \"colour\""},
        {good + "member aaa 2:240/9 " + key_a + " Lower\n", "line 6: a tag is 1 to 8 capital letters and digits"},
        {good + "member CCC 2-240-9 " + key_a + " Dashes\n", "line 6: \"2-240-9\" is no network address"},
        {good + "member CCC 2:240/9 abc Short\n", "line 6: the public key wants 64 lower-case hex digits"},
        {good + "member AAA 2:240/9 " + key_a + " Again\n", "line 6: member AAA twice"},
        {good + "outbound spool 2\n", "line 6: outbound wants an absolute path and its zone"},
        {good + "flavour fast\n", "line 6: flavour is normal, crash, hold or direct"},
        {"league Test League\nboard CCC\n", "no member line for this board CCC"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.err);
        write_text(a.dir + "/kistron.league", c.text);
        CapturedRun run = league_tool(a.dir, {"export"});
        EXPECT_EQ(run.code, 65);
        EXPECT_NE(run.err.find(c.err), std::string::npos) << run.err;
        EXPECT_FALSE(fs::exists(a.dir + "/league"));
    }
    write_text(a.dir + "/kistron.league", good);
    fs::permissions(a.dir + "/kistron.league.key", fs::perms::group_read, fs::perm_options::add);
    CapturedRun open_key = league_tool(a.dir, {"export"});
    EXPECT_EQ(open_key.code, 65);
    EXPECT_NE(open_key.err.find("others than its owner may read or change the secret key"), std::string::npos)
        << open_key.err;
    EXPECT_TRUE(files_in(a.dir + "/league/boards").empty());
}

}  // namespace
