#include "merge.h"

#include <algorithm>
#include <map>

namespace league {

bool ranks_before(const LeaguePlayer& a, const LeaguePlayer& b) {
    if (a.level != b.level) return a.level > b.level;
    if (a.steps != b.steps) return a.steps < b.steps;
    if (a.tag != b.tag) return a.tag < b.tag;
    return a.name < b.name;
}

std::vector<LeaguePlayer> merge_packets(const std::vector<const Packet*>& packets, int64_t season) {
    std::map<std::string, const Packet*> newest;
    for (const Packet* packet : packets) {
        if (packet->kind != PacketKind::scores || packet->season != season) continue;
        const Packet*& kept = newest[packet->board];
        if (kept == nullptr || packet->seq > kept->seq) kept = packet;
    }
    std::size_t count = 0;
    for (const auto& [tag, packet] : newest) count += packet->entries.size();
    std::vector<LeaguePlayer> players;
    players.reserve(count);
    for (const auto& [tag, packet] : newest)
        for (const PacketEntry& entry : packet->entries)
            players.push_back({tag, entry.name, entry.level, entry.steps});
    std::sort(players.begin(), players.end(), ranks_before);
    return players;
}

std::string league_list_text(const std::vector<LeaguePlayer>& players) {
    static const char digits[] = "0123456789abcdef";
    std::string out;
    out.reserve(players.size() * 32);
    for (const LeaguePlayer& player : players) {
        out += player.tag + "," + std::to_string(player.level) + "," + std::to_string(player.steps) + ",";
        for (unsigned char byte : player.name) {
            if (byte >= 32 && byte < 127 && byte != '%' && byte != ',') {
                out.push_back(static_cast<char>(byte));
            } else {
                out.push_back('%');
                out.push_back(digits[byte >> 4]);
                out.push_back(digits[byte & 15]);
            }
        }
        out += "\n";
    }
    return out;
}

}  // namespace league
