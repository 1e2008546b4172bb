#include "league_file.h"

#include <set>
#include <sstream>

#include "packet.h"
#include "signature.h"

namespace league {

namespace {

// The line's first word and the rest after one or more blanks.
void split_word(const std::string& text, std::string* word, std::string* rest) {
    std::size_t end = text.find(' ');
    *word = text.substr(0, end);
    std::size_t start = end == std::string::npos ? end : text.find_first_not_of(' ', end);
    *rest = start == std::string::npos ? std::string() : text.substr(start);
}

}  // namespace

bool read_league_file(const std::string& text, LeagueFile* file, std::string* why) {
    *file = LeagueFile{};
    std::istringstream in(text);
    std::string line;
    int number = 0;
    std::set<std::string> tags;
    auto fault = [&](const std::string& what) {
        *why = "line " + std::to_string(number) + ": " + what;
        return false;
    };
    while (std::getline(in, line)) {
        ++number;
        if (!line.empty() && line.back() == '\r') line.pop_back();
        std::size_t start = line.find_first_not_of(" \t");
        if (start == std::string::npos || line[start] == '#') continue;
        line = line.substr(start);
        while (!line.empty() && (line.back() == ' ' || line.back() == '\t')) line.pop_back();
        for (char c : line)
            if (c == '\t') return fault("a tab; settings are separated by blanks");
        std::string key, value;
        split_word(line, &key, &value);
        if (key == "league") {
            if (!file->league.empty()) return fault("a second league line");
            if (!valid_title(value, kMaxLeagueNameBytes))
                return fault("the league's name wants 1 to " + std::to_string(kMaxLeagueNameBytes) +
                             " printable ASCII characters");
            file->league = value;
        } else if (key == "board" || key == "hub") {
            std::string& field = key == "board" ? file->board : file->hub;
            if (!field.empty()) return fault("a second " + key + " line");
            if (!valid_tag(value)) return fault("a tag is 1 to 8 capital letters and digits, not \"" + value + "\"");
            field = value;
        } else if (key == "member") {
            Member member;
            std::string address, key_hex, rest;
            split_word(value, &member.tag, &rest);
            split_word(rest, &address, &rest);
            split_word(rest, &key_hex, &member.name);
            if (!valid_tag(member.tag))
                return fault("a tag is 1 to 8 capital letters and digits, not \"" + member.tag + "\"");
            if (!parse_address(address, &member.address))
                return fault("\"" + address + "\" is no network address such as 2:240/100");
            if (!from_hex(key_hex, kPublicKeyBytes, &member.public_key))
                return fault("the public key wants 64 lower-case hex digits, as keygen prints it");
            if (!valid_title(member.name, kMaxBoardNameBytes))
                return fault("the board's name wants 1 to " + std::to_string(kMaxBoardNameBytes) +
                             " printable ASCII characters");
            if (!tags.insert(member.tag).second) return fault("member " + member.tag + " twice");
            if (file->members.size() >= static_cast<std::size_t>(kMaxMembers))
                return fault("more than " + std::to_string(kMaxMembers) + " members");
            file->members.push_back(std::move(member));
        } else if (key == "outbound") {
            if (!file->outbound.empty()) return fault("a second outbound line");
            std::string zone;
            split_word(value, &file->outbound, &zone);
            FtnAddress check;
            if (file->outbound.empty() || file->outbound[0] != '/' ||
                !parse_address(zone + ":1/1", &check))
                return fault("outbound wants an absolute path and its zone, as binkd's domain line");
            while (file->outbound.size() > 1 && file->outbound.back() == '/') file->outbound.pop_back();
            file->outbound_zone = check.zone;
        } else if (key == "flavour") {
            if (value == "normal") {
                file->flavour = 'f';
            } else if (value == "crash" || value == "hold" || value == "direct") {
                file->flavour = value[0];
            } else {
                return fault("flavour is normal, crash, hold or direct");
            }
        } else {
            return fault("unknown setting \"" + key + "\"");
        }
    }
    if (file->league.empty()) return *why = "no league line", false;
    if (file->board.empty()) return *why = "no board line", false;
    if (find_member(*file, file->board) == nullptr)
        return *why = "no member line for this board " + file->board, false;
    if (!file->hub.empty() && find_member(*file, file->hub) == nullptr)
        return *why = "no member line for the hub " + file->hub, false;
    return true;
}

const Member* find_member(const LeagueFile& file, const std::string& tag) {
    for (const Member& member : file.members)
        if (member.tag == tag) return &member;
    return nullptr;
}

}  // namespace league
