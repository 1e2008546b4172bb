// The league's list from the boards' packets. Each board's newest packet of
// the season (the highest sequence number) stands for that board, so the list
// is the same whatever the order in which packets came, however often one
// came, and whether older ones were lost on the way. A player is a board's tag
// and a name: the same name on two boards is two players.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "packet.h"

namespace league {

struct LeaguePlayer {
    std::string tag;
    std::string name;
    int16_t level = 0;  // the last level solved, as the door's list holds it
    int32_t steps = 0;
};

// Ranked as the door ranks its list (higher level, then fewer steps), then by
// tag and name, so that no two orders of the same packets differ. Packets of
// another season than `season` and season starts are left out.
std::vector<LeaguePlayer> merge_packets(const std::vector<const Packet*>& packets, int64_t season);

bool ranks_before(const LeaguePlayer& a, const LeaguePlayer& b);

// The list as a text file: "TAG,level,steps,name" a line, ranked; in the
// name a comma, '%' and every byte outside printable ASCII are %XX.
std::string league_list_text(const std::vector<LeaguePlayer>& players);

}  // namespace league
