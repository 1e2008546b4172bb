// Boards of a league for the tests: each a door directory of its own with a
// key pair, the league file naming every board, and the kistron-league tool
// run in it as a subprocess; packets made and signed here as a board (or a
// forger) would.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "league/packet.h"
#include "league/signature.h"
#include "support/file_text.h"
#include "support/subprocess.h"
#include "support/temp_dir.h"

struct LeagueBoard {
    std::string tag;
    std::string address;  // "2:240/<n>"
    std::string dir;      // the door directory
    league::KeyPair key;
};

struct LeagueBoards {
    TempDir root;
    std::vector<LeagueBoard> boards;
    std::string league = "Test League";

    // Boards named by their tags, each in root/<tag> unless `dirs` names
    // its door directory, addresses 2:240/1, 2:240/2, ...
    explicit LeagueBoards(const std::vector<std::string>& tags,
                          const std::map<std::string, std::string>& dirs = {});
    const LeagueBoard& board(const std::string& tag) const;
    // Writes every board's league file: the league, the board, every member,
    // the hub (empty: none), and `extra` lines for board `tag` (see extra_lines).
    void write_league_files(const std::string& hub);
    std::map<std::string, std::string> extra_lines;
    // The door's list of board `tag`, as the game writes it.
    void write_scores(const std::string& tag, const std::string& lines) const;
};

// kistron-league run in `dir` with `args`.
CapturedRun league_tool(const std::string& dir, const std::vector<std::string>& args,
                        const std::vector<std::string>& env = {});

// A scores packet of `board`, signed with `key`.
std::string make_packet(const std::string& league, const std::string& board, int64_t season, int64_t seq,
                        const std::vector<league::PacketEntry>& entries, const league::KeyPair& key);

// The names of the files in a folder, sorted; empty when it does not exist.
std::vector<std::string> files_in(const std::string& dir);
