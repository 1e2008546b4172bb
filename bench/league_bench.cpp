// The league at the size of a large network: 500 boards with 200 players
// each. Prints the size of a full packet; the time and peak memory of a
// member's import of every other board's packet (checked, merged, the list
// written), of the hub's import (which also passes each packet on to every
// member), and of a list and bulletins made from the stored packets; and the
// merge alone in this process.
//
//   build/league_bench [boards] [players]

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "league/merge.h"
#include "league/packet.h"
#include "league/signature.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

double ms_since(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

std::string tag_of(int board) {
    std::string tag = "B";
    for (int i = 0; i < 4; ++i, board /= 26) tag.push_back(static_cast<char>('A' + board % 26));
    return tag;
}

// A caller's name as boards see them: a first name and a surname, 8 to 20
// characters, now and then a CP437 letter.
std::string some_name(std::mt19937& random, int i) {
    static const char* first[] = {"Anna", "Bert", "Carl", "Dora", "Emil", "Frieda", "Gustav", "Hanna",
                                  "Ingo", "J\x94rg", "Karl", "Lena", "Max", "Nina", "Otto", "Paula"};
    static const char* last[] = {"Meier", "Schulz", "M\x81ller", "Becker", "Hoffmann", "Wagner", "Klein",
                                 "Wolf", "Neumann", "Gro\xe1", "Lange", "Zimmermann"};
    return std::string(first[random() % 16]) + " " + last[random() % 12] + " " + std::to_string(i);
}

struct Run {
    double ms;
    long max_rss_kb;
    int code;
};

Run run_tool(const std::string& dir, const std::vector<std::string>& args) {
    std::fflush(stdout);
    auto start = Clock::now();
    pid_t pid = fork();
    if (pid == 0) {
        if (chdir(dir.c_str()) != 0) _exit(127);
        std::vector<char*> argv;
        std::string program = KISTRON_BUILD_DIR "/kistron-league";
        argv.push_back(program.data());
        std::vector<std::string> copies = args;
        for (std::string& arg : copies) argv.push_back(arg.data());
        argv.push_back(nullptr);
        freopen("/dev/null", "w", stdout);
        execv(program.c_str(), argv.data());
        _exit(127);
    }
    int status = 0;
    struct rusage usage {};
    wait4(pid, &status, 0, &usage);
    return {ms_since(start), usage.ru_maxrss, WIFEXITED(status) ? WEXITSTATUS(status) : -1};
}

void write_file(const std::string& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

}  // namespace

int main(int argc, char** argv) {
    int boards = argc > 1 ? std::atoi(argv[1]) : 500;
    int players = argc > 2 ? std::atoi(argv[2]) : 200;
    if (boards < 2 || players < 0 || players > league::kMaxEntries) {
        std::fprintf(stderr, "usage: league_bench [boards 2..] [players 0..200]\n");
        return 64;
    }
    league::start_crypto();
    std::mt19937 random(1);
    fs::path root = fs::temp_directory_path() / ("league_bench." + std::to_string(getpid()));
    fs::path hub = root / "hub", inbound = root / "inbound", member = root / "member",
             member_inbound = root / "member-inbound";
    for (const fs::path& dir : {hub, inbound, member, member_inbound}) fs::create_directories(dir);

    // The boards, their keys and packets; the hub is board 0.
    std::vector<league::KeyPair> keys;
    std::string league_file = "league Bench League\nboard " + tag_of(0) + "\nhub " + tag_of(0) + "\n";
    for (int b = 0; b < boards; ++b) {
        keys.push_back(league::make_key_pair());
        league_file += "member " + tag_of(b) + " 2:240/" + std::to_string(b + 1) + " " +
                       league::to_hex(keys.back().public_key) + " Board " + std::to_string(b) + "\n";
    }
    write_file((hub / "kistron.league").string(), league_file);
    std::string member_file = league_file;
    member_file.replace(member_file.find("board " + tag_of(0)), 6 + tag_of(0).size(), "board " + tag_of(1));
    write_file((member / "kistron.league").string(), member_file);

    std::vector<league::Packet> packets;
    std::size_t bytes = 0, largest = 0;
    auto made = Clock::now();
    for (int b = 1; b < boards; ++b) {
        league::Packet packet;
        packet.league = "Bench League";
        packet.board = tag_of(b);
        packet.seq = 1000 + b;
        packet.time = 1700000000;
        for (int p = 0; p < players; ++p)
            packet.entries.push_back({some_name(random, p), static_cast<int16_t>(random() % 50),
                                      static_cast<int32_t>(random() % 20000)});
        std::string body = league::packet_body(packet);
        std::string text = league::packet_text(body, league::sign(body, keys[static_cast<std::size_t>(b)]));
        bytes += text.size();
        largest = std::max(largest, text.size());
        write_file((inbound / league::packet_file_name(packet)).string(), text);
        if (b != 1) write_file((member_inbound / league::packet_file_name(packet)).string(), text);
        packets.push_back(std::move(packet));
    }
    double make_ms = ms_since(made);

    // The largest packet a board can send: 200 names of 69 bytes, each byte
    // one that must be escaped.
    league::Packet worst;
    worst.league = std::string(league::kMaxLeagueNameBytes, 'L');
    worst.board = "WORSTCAS";
    worst.season = 999999;
    worst.seq = worst.time = 999999999999;
    for (int p = 0; p < league::kMaxEntries; ++p)
        worst.entries.push_back({std::string(68, '\xdb') + static_cast<char>(p), -32768, -2147483647});
    std::string worst_text = league::packet_text(league::packet_body(worst), std::string(64, 'x'));

    std::printf("league of %d boards, %d players each (%d in all)\n", boards, players, (boards - 1) * players);
    std::printf("packet of a full list:      %zu bytes on average, %zu at most (names of 8-20 characters)\n",
                bytes / static_cast<std::size_t>(boards - 1), largest);
    std::printf("worst case packet:          %zu bytes (200 names of 69 escaped bytes; limit %zu)\n",
                worst_text.size(), league::kMaxPacketBytes);
    std::printf("making and signing packets: %.1f ms\n", make_ms);

    // The merge alone, in this process.
    std::vector<const league::Packet*> pointers;
    for (const league::Packet& packet : packets) pointers.push_back(&packet);
    auto merged = Clock::now();
    std::vector<league::LeaguePlayer> list = league::merge_packets(pointers, 1);
    double merge_ms = ms_since(merged);
    std::printf("merge in memory:            %.1f ms for %zu players\n", merge_ms, list.size());

    // A member as a sysop runs it: every packet checked and merged.
    Run merge_run = run_tool(member.string(), {"import", member_inbound.string()});
    std::printf("member's import of %d packets: %.1f ms, peak memory %ld KB, exit %d\n", boards - 2, merge_run.ms,
                merge_run.max_rss_kb, merge_run.code);
    // The hub: every packet checked, merged and passed on to every member.
    Run import = run_tool(hub.string(), {"import", inbound.string()});
    std::printf("hub's import of %d packets: %.1f ms, peak memory %ld KB, exit %d (includes passing each on to %d members)\n",
                boards - 1, import.ms, import.max_rss_kb, import.code, boards - 2);
    Run listed = run_tool(hub.string(), {"list"});
    std::printf("list from the stored packets: %.1f ms, peak memory %ld KB (read, check each signature, merge)\n",
                listed.ms, listed.max_rss_kb);
    Run bulletin = run_tool(hub.string(), {"bulletin", "--top", "50", "--text", (root / "b.asc").string(),
                                           "--ansi", (root / "b.ans").string()});
    std::printf("bulletins:                  %.1f ms, peak memory %ld KB\n", bulletin.ms, bulletin.max_rss_kb);
    Run small = run_tool(hub.string(), {"--help"});
    std::printf("the tool doing nothing:     %.1f ms, peak memory %ld KB\n", small.ms, small.max_rss_kb);

    std::error_code error;
    fs::remove_all(root, error);
    return import.code == 0 && listed.code == 0 && merge_run.code == 0 ? 0 : 1;
}
