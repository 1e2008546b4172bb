// The league file "kistron.league" in the door directory, written by the
// sysop: the league, this board, the member boards with their public keys,
// the hub, and where the mailer's outbound is. One setting a line, "#"
// starts a comment line:
//
//   league Kistron-Liga Nord
//   board NORD
//   member NORD 2:240/100 <64 hex digits of the public key> Nordlicht BBS
//   member SUED 2:240/200 <key> Sued-Box
//   hub SUED
//   outbound /var/spool/ftn/outb 2
//   flavour normal
//
// Every board of a league can use the same member lines; "board" names the
// one that is this board.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "outbound.h"

namespace league {

inline constexpr char kLeagueFileName[] = "kistron.league";
inline constexpr int kMaxMembers = 2000;
inline constexpr int kMaxBoardNameBytes = 40;

struct Member {
    std::string tag;
    FtnAddress address;
    std::string public_key;  // 32 raw bytes
    std::string name;
};

struct LeagueFile {
    std::string league;
    std::string board;  // this board's tag
    std::vector<Member> members;
    std::string hub;    // empty: no hub, every board sends to every other
    std::string outbound;  // empty: none configured
    int outbound_zone = 0;
    char flavour = 'f';    // the flow file's first letter: f normal, c crash, h hold, d direct
};

// Reads the file's text; on a fault, false with "line N: reason" in `why`.
bool read_league_file(const std::string& text, LeagueFile* file, std::string* why);

const Member* find_member(const LeagueFile& file, const std::string& tag);

}  // namespace league
