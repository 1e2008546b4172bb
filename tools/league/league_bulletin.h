// The league's bulletins for a board's bulletin menu, in the look of
// kistron-scores' bulletins with the league's name, the season and each
// player's board: an ANSI screen in CP437 and the same table as plain text,
// both with CR LF line ends.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "merge.h"

namespace league {

struct BulletinTitle {
    std::string league;
    int64_t season = 1;
};

std::string ansi_league_bulletin(const BulletinTitle& title, const std::vector<LeaguePlayer>& players, int top);
std::string text_league_bulletin(const BulletinTitle& title, const std::vector<LeaguePlayer>& players, int top);

// A name from a list as the sysop's terminal shows it: control bytes as "?",
// CP437 in the console's character set.
std::string console_name(const std::string& name);

}  // namespace league
