#include "league_bulletin.h"

#include <algorithm>

#include "common/bulletin_text.h"
#include "messages/message_numbers.h"
#include "messages/messages.h"
#include "platform/charset.h"
#include "platform/cp437.h"
#include "screens/row_format.h"

namespace league {

namespace {

constexpr int kNameWidth = 37;
constexpr int kTagWidth = 8;

std::string heading(const BulletinTitle& title) {
    std::string season = get_message(kMsgLeagueSeason);
    return title.league + season + std::to_string(title.season) + get_message(kMsgLeagueDate) + bulletin_time();
}

}  // namespace

std::string ansi_league_bulletin(const BulletinTitle& title, const std::vector<LeaguePlayer>& players, int top) {
    const std::string frame = "\x1b[0;36m", bold = "\x1b[1;37m", rank = "\x1b[1;33m", name = "\x1b[0;37m",
                      tag = "\x1b[1;36m", figure = "\x1b[1;32m";
    const std::string bar = frame + K437("│"), side = frame + K437("║");
    std::string out = "\x1b[0m\x1b[2J\x1b[H\r\n  " + bold + heading(title) + "\r\n\r\n";
    out += " " + frame + K437("╔═════╤") + repeat(K437("═"), kNameWidth + 2) + K437("╤") +
           repeat(K437("═"), kTagWidth + 2) + K437("╤═══════╤══════════╗") + "\r\n";
    out += " " + side + bold + fitted_message(kMsgBulletinRank, 4, 1) + " " + bar + bold + " " +
           cut_to(fitted_message(kMsgListName, kNameWidth, 0), kNameWidth) + " " + bar + bold + " " +
           cut_to(get_message(kMsgLeagueBoard), kTagWidth) + " " + bar + bold + " " + fitted_message(kMsgListLevel, 5, 1) + " " +
           bar + bold + " " + fitted_message(kMsgListSteps, 8, 1) + " " + side + "\r\n";
    out += " " + frame + K437("╟─────┼") + repeat(K437("─"), kNameWidth + 2) + K437("┼") +
           repeat(K437("─"), kTagWidth + 2) + K437("┼───────┼──────────╢") + "\r\n";
    int shown = std::min<int>(top, static_cast<int>(players.size()));
    for (int i = 0; i < shown; ++i) {
        const LeaguePlayer& player = players[static_cast<std::size_t>(i)];
        out += " " + side + rank + format_row(" %3d ", i + 1) + bar + name + " " +
               cut_to(shown_name(player.name.c_str()), kNameWidth) + " " + bar + tag + " " +
               cut_to(player.tag, kTagWidth) + " " + bar + figure + format_row(" %5d ", player.level + 1) + bar +
               figure + format_row(" %8ld ", static_cast<long>(player.steps)) + side + "\r\n";
    }
    if (shown == 0)
        out += " " + side + "     " + bar + name + " " + cut_to(get_message(kMsgBulletinEmpty), kNameWidth) + " " +
               bar + std::string(kTagWidth + 2, ' ') + bar + "       " + bar + "          " + side + "\r\n";
    out += " " + frame + K437("╚═════╧") + repeat(K437("═"), kNameWidth + 2) + K437("╧") +
           repeat(K437("═"), kTagWidth + 2) + K437("╧═══════╧══════════╝") + "\x1b[0m\r\n";
    return out;
}

std::string text_league_bulletin(const BulletinTitle& title, const std::vector<LeaguePlayer>& players, int top) {
    std::string out = heading(title) + "\r\n\r\n";
    // std::string(" "), not " ": GCC 12's -Wrestrict errs on a literal first.
    out += std::string(" ") + fitted_message(kMsgBulletinRank, 4, 1) + "  " + cut_to(fitted_message(kMsgListName, kNameWidth, 0), kNameWidth) + "  " +
           cut_to(get_message(kMsgLeagueBoard), kTagWidth) + "  " + fitted_message(kMsgListLevel, 5, 1) + "  " +
           fitted_message(kMsgListSteps, 8, 1) + "\r\n";
    out += "  ---  " + std::string(kNameWidth, '-') + "  " + std::string(kTagWidth, '-') + "  -----  --------\r\n";
    int shown = std::min<int>(top, static_cast<int>(players.size()));
    for (int i = 0; i < shown; ++i) {
        const LeaguePlayer& player = players[static_cast<std::size_t>(i)];
        out += format_row("  %3d  ", i + 1) + cut_to(shown_name(player.name.c_str()), kNameWidth) + "  " +
               cut_to(player.tag, kTagWidth) +
               format_row("  %5d  %8ld\r\n", player.level + 1, static_cast<long>(player.steps));
    }
    if (shown == 0) out += std::string("       ") + get_message(kMsgBulletinEmpty) + "\r\n";
    return out;
}

std::string console_name(const std::string& name) {
    std::string shown = shown_name(name.c_str());
    if (!console_speaks_utf8()) return shown;
    std::string out;
    for (unsigned char byte : shown) {
        char bytes[4];
        out.append(bytes, static_cast<std::size_t>(cp437::to_utf8(byte, bytes)));
    }
    return out;
}

}  // namespace league
