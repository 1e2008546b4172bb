// kistron-league killed with SIGKILL at any moment of an import or an
// export: the league's list stays whole, and every packet is merged or still
// waiting in the inbound.

#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <filesystem>
#include <random>
#include <set>
#include <thread>

#include "league/packet.h"
#include "support/league_boards.h"

namespace {

namespace fs = std::filesystem;

std::vector<std::string> boards_of(int count) {
    std::vector<std::string> tags = {"HUB"};
    for (int i = 0; i < count; ++i) tags.push_back("B" + std::to_string(i));
    return tags;
}

// Starts kistron-league in `dir` and kills it after `delay_us`.
void kill_during(const std::string& dir, const std::vector<std::string>& args, int delay_us) {
    SpawnOptions options;
    options.args = {KISTRON_BUILD_DIR "/kistron-league"};
    options.args.insert(options.args.end(), args.begin(), args.end());
    options.cwd = dir;
    pid_t pid = spawn_process(options);
    std::this_thread::sleep_for(std::chrono::microseconds(delay_us));
    kill(pid, SIGKILL);
    wait_exit(pid, 10000);
}

// Whether a league list file is whole: lines of "TAG,level,steps,name".
bool whole_list(const std::string& text) {
    if (text.empty()) return true;
    if (text.back() != '\n') return false;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        std::string line = text.substr(start, end - start);
        if (std::count(line.begin(), line.end(), ',') < 3) return false;
        start = end + 1;
    }
    return true;
}

TEST(LeagueFaults, AKilledImportLosesNoPacket) {
    LeagueBoards league(boards_of(12));
    league.write_league_files("HUB");
    const LeagueBoard& hub = league.board("HUB");
    std::map<std::string, std::string> packets;  // file name, bytes
    for (const LeagueBoard& board : league.boards) {
        if (board.tag == "HUB") continue;
        std::vector<league::PacketEntry> entries;
        for (int p = 0; p < 200; ++p)
            entries.push_back({"Player " + std::to_string(p), static_cast<int16_t>(p % 50),
                               static_cast<int32_t>(p * 7 + board.tag.size())});
        packets[board.tag + ".klp"] = make_packet("Test League", board.tag, 1, 5, entries, board.key);
    }
    // What a run that is not killed makes of them.
    std::string inbound = league.root.path() + "/inbound";
    fs::create_directories(inbound);
    for (const auto& [name, bytes] : packets) write_text(inbound + "/" + name, bytes);
    auto started = std::chrono::steady_clock::now();
    ASSERT_EQ(league_tool(hub.dir, {"import", inbound}).code, 0);
    // The kills fall anywhere within a run as long as that one. A kill that
    // finds the run already over shows a run shorter than its delay (this
    // one was slow, the machine busier), so the later kills fall before it.
    int run_us = static_cast<int>(
        std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - started).count());
    const std::string expected = read_text(hub.dir + "/league/league.lst");
    ASSERT_EQ(std::count(expected.begin(), expected.end(), '\n'), 12 * 200);

    std::mt19937 random(5);
    int cut_short = 0;
    for (int trial = 0; trial < 20; ++trial) {
        SCOPED_TRACE("trial " + std::to_string(trial));
        fs::remove_all(hub.dir + "/league");
        fs::remove_all(inbound);
        fs::create_directories(inbound);
        for (const auto& [name, bytes] : packets) write_text(inbound + "/" + name, bytes);
        int delay_us = static_cast<int>(random() % static_cast<unsigned>(run_us + 1));
        kill_during(hub.dir, {"import", inbound}, delay_us);

        EXPECT_TRUE(whole_list(read_text(hub.dir + "/league/league.lst")));
        std::set<std::string> waiting;
        for (const std::string& name : files_in(inbound)) waiting.insert(name);
        if (!waiting.empty()) {
            ++cut_short;
        } else {
            run_us = delay_us;
        }
        for (const auto& [name, bytes] : packets) {
            std::string tag = name.substr(0, name.size() - 4);
            bool merged = read_text(hub.dir + "/league/boards/" + tag + ".klp") == bytes;
            bool still = waiting.count(name) && read_text(inbound + "/" + name) == bytes;
            EXPECT_TRUE(merged || still) << name;
            if (merged) {
                // The hub passed it on to every other member before it kept it.
                for (const LeagueBoard& board : league.boards) {
                    if (board.tag != "HUB" && board.tag != tag) {
                        EXPECT_EQ(read_text(hub.dir + "/league/mail/" + board.tag + "/" + name), bytes);
                    }
                }
            }
        }
        // The next run finishes the work: the same list as an unbroken run.
        CapturedRun again = league_tool(hub.dir, {"import", inbound});
        EXPECT_TRUE(again.code == 0 || again.code == 1) << again.err;
        EXPECT_EQ(read_text(hub.dir + "/league/league.lst"), expected);
        EXPECT_TRUE(files_in(inbound).empty());
    }
    EXPECT_GT(cut_short, 0) << "no kill came before the run's end";
}

TEST(LeagueFaults, AKilledExportLeavesItsFilesWhole) {
    LeagueBoards league({"HUB", "AAA"});
    league.write_league_files("HUB");
    const LeagueBoard& a = league.board("AAA");
    std::string list;
    for (int p = 0; p < 200; ++p) list += "Player " + std::to_string(p) + "," + std::to_string(p % 50) + ",100\r\n";
    std::mt19937 random(11);
    for (int trial = 0; trial < 15; ++trial) {
        SCOPED_TRACE("trial " + std::to_string(trial));
        // A list that changed, or the export would make no new packet.
        league.write_scores("AAA", "Newcomer,1," + std::to_string(trial) + "\r\n" + list);
        kill_during(a.dir, {"export"}, static_cast<int>(random() % 15000));
        // Whatever it left is whole: the state, this board's own packet and
        // each packet waiting for the hub.
        std::string state = read_text(a.dir + "/league/state");
        EXPECT_TRUE(state.empty() || (state.starts_with("seq ") && state.ends_with("\n"))) << state;
        std::vector<std::string> texts = {read_text(a.dir + "/league/boards/AAA.klp")};
        for (const std::string& name : files_in(a.dir + "/league/mail/HUB"))
            if (league::is_packet_file_name(name)) texts.push_back(read_text(a.dir + "/league/mail/HUB/" + name));
        for (const std::string& text : texts) {
            if (text.empty()) continue;
            league::Packet packet;
            std::string why;
            ASSERT_TRUE(league::read_packet(text, &packet, &why)) << why;
            EXPECT_TRUE(league::verify(packet.signed_part, packet.signature, a.key.public_key));
            EXPECT_EQ(packet.entries.size(), 200u);  // the newcomer and 199 of the list
        }
    }
    // And the next export goes on with a higher number than any before.
    league.write_scores("AAA", list);
    ASSERT_EQ(league_tool(a.dir, {"export"}).code, 0);
    std::vector<std::string> mail = files_in(a.dir + "/league/mail/HUB");
    std::set<int64_t> seqs;
    for (const std::string& name : mail) {
        if (!league::is_packet_file_name(name)) continue;
        league::Packet packet;
        std::string why;
        ASSERT_TRUE(league::read_packet(read_text(a.dir + "/league/mail/HUB/" + name), &packet, &why)) << name;
        EXPECT_TRUE(seqs.insert(packet.seq).second) << "two packets share sequence number " << packet.seq;
    }
}

}  // namespace
