#include "support/league_boards.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace fs = std::filesystem;

LeagueBoards::LeagueBoards(const std::vector<std::string>& tags, const std::map<std::string, std::string>& dirs) {
    league::start_crypto();
    int number = 1;
    for (const std::string& tag : tags) {
        LeagueBoard board{tag, "2:240/" + std::to_string(number++),
                          dirs.count(tag) ? dirs.at(tag) : root.path() + "/" + tag, league::make_key_pair()};
        fs::create_directories(board.dir);
        std::string key_path = board.dir + "/kistron.league.key";
        int fd = open(key_path.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0600);
        std::string text = league::secret_key_text(board.key);
        if (fd >= 0) {
            if (write(fd, text.data(), text.size()) < 0) {
            }
            close(fd);
        }
        boards.push_back(board);
    }
}

const LeagueBoard& LeagueBoards::board(const std::string& tag) const {
    for (const LeagueBoard& b : boards)
        if (b.tag == tag) return b;
    return boards.front();
}

void LeagueBoards::write_league_files(const std::string& hub) {
    std::string members;
    for (const LeagueBoard& b : boards)
        members += "member " + b.tag + " " + b.address + " " + league::to_hex(b.key.public_key) + " Board " +
                   b.tag + "\n";
    for (const LeagueBoard& b : boards) {
        std::string text = "# a test league\nleague " + league + "\nboard " + b.tag + "\n" + members;
        if (!hub.empty()) text += "hub " + hub + "\n";
        if (extra_lines.count(b.tag)) text += extra_lines.at(b.tag);
        write_text(b.dir + "/kistron.league", text);
    }
}

void LeagueBoards::write_scores(const std::string& tag, const std::string& lines) const {
    write_text(board(tag).dir + "/kistron.scr", lines);
}

CapturedRun league_tool(const std::string& dir, const std::vector<std::string>& args,
                        const std::vector<std::string>& env) {
    SpawnOptions options;
    options.args = {KISTRON_BUILD_DIR "/kistron-league"};
    options.args.insert(options.args.end(), args.begin(), args.end());
    options.cwd = dir;
    options.env = env;
    return run_captured(options, 60000);
}

std::string make_packet(const std::string& league_name, const std::string& board, int64_t season, int64_t seq,
                        const std::vector<league::PacketEntry>& entries, const league::KeyPair& key) {
    league::Packet packet;
    packet.league = league_name;
    packet.board = board;
    packet.season = season;
    packet.seq = seq;
    packet.time = 1700000000;
    packet.entries = entries;
    std::string body = league::packet_body(packet);
    return league::packet_text(body, league::sign(body, key));
}

std::vector<std::string> files_in(const std::string& dir) {
    std::vector<std::string> names;
    std::error_code error;
    for (const auto& entry : fs::directory_iterator(dir, error))
        if (entry.is_regular_file()) names.push_back(entry.path().filename());
    std::sort(names.begin(), names.end());
    return names;
}
