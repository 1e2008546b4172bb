#include "packet.h"

#include <charconv>
#include <set>

namespace league {

namespace {

constexpr char kHex[] = "0123456789abcdef";

bool plain_name_byte(unsigned char byte) { return byte > 32 && byte < 127 && byte != '%'; }

void append_escaped(std::string* out, std::string_view name) {
    for (std::size_t i = 0; i < name.size(); ++i) {
        unsigned char byte = static_cast<unsigned char>(name[i]);
        // A blank inside a name stays a blank; only at its ends is it escaped,
        // so that no line ends in blanks a transport might strip.
        bool inside = i > 0 && i + 1 < name.size();
        if (plain_name_byte(byte) || (byte == ' ' && inside)) {
            out->push_back(static_cast<char>(byte));
        } else {
            out->push_back('%');
            out->push_back(kHex[byte >> 4]);
            out->push_back(kHex[byte & 15]);
        }
    }
}

// Lower-case hex only, as packets are written: one spelling for each byte.
int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

bool unescape(std::string_view text, std::string* out) {
    out->clear();
    for (std::size_t i = 0; i < text.size(); ++i) {
        unsigned char byte = static_cast<unsigned char>(text[i]);
        if (byte == '%') {
            if (i + 2 >= text.size()) return false;
            int high = hex_value(text[i + 1]), low = hex_value(text[i + 2]);
            if (high < 0 || low < 0) return false;
            // One spelling for each name: a byte the writer leaves plain
            // may not come escaped.
            unsigned char value = static_cast<unsigned char>(high * 16 + low);
            bool at_end = i == 0 || i + 3 == text.size();
            if (plain_name_byte(value) || (value == ' ' && !at_end)) return false;
            out->push_back(static_cast<char>(value));
            i += 2;
        } else if (plain_name_byte(byte) || byte == ' ') {
            out->push_back(static_cast<char>(byte));
        } else {
            return false;
        }
    }
    return true;
}

// A whole decimal number from low to high, a '-' allowed, no '+', no blanks.
bool whole_number(std::string_view text, int64_t low, int64_t high, int64_t* value) {
    if (text.empty() || text.size() > 20) return false;
    if (text.size() > 1 && text[0] == '0') return false;
    if (text.size() > 1 && text[0] == '-' && text[1] == '0') return false;
    int64_t number = 0;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), number);
    if (error != std::errc() || end != text.data() + text.size()) return false;
    if (number < low || number > high) return false;
    *value = number;
    return true;
}

// Splits off the next line (without its LF); false when no LF ends it.
bool next_line(std::string_view* rest, std::string_view* line) {
    std::size_t end = rest->find('\n');
    if (end == std::string_view::npos) return false;
    *line = rest->substr(0, end);
    rest->remove_prefix(end + 1);
    return true;
}

// "key value": the value after the key and one blank.
bool keyed(std::string_view line, std::string_view key, std::string_view* value) {
    if (line.size() <= key.size() + 1 || line.substr(0, key.size()) != key ||
        line[key.size()] != ' ')
        return false;
    *value = line.substr(key.size() + 1);
    return true;
}

}  // namespace

bool valid_tag(std::string_view tag) {
    if (tag.empty() || tag.size() > static_cast<std::size_t>(kMaxTagBytes)) return false;
    for (char c : tag)
        if (!((c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'))) return false;
    return true;
}

bool valid_title(std::string_view text, std::size_t limit) {
    if (text.empty() || text.size() > limit || text.front() == ' ' || text.back() == ' ')
        return false;
    for (unsigned char c : text)
        if (c < 32 || c > 126) return false;
    return true;
}

std::string packet_body(const Packet& packet) {
    std::string out = std::string(kPacketMagic) + "\n";
    out += "league " + packet.league + "\n";
    out += std::string("kind ") + (packet.kind == PacketKind::season ? "season" : "scores") + "\n";
    out += "board " + packet.board + "\n";
    out += "season " + std::to_string(packet.season) + "\n";
    out += "seq " + std::to_string(packet.seq) + "\n";
    out += "time " + std::to_string(packet.time) + "\n";
    for (const PacketEntry& entry : packet.entries) {
        out += "entry " + std::to_string(entry.level) + " " + std::to_string(entry.steps) + " ";
        append_escaped(&out, entry.name);
        out += "\n";
    }
    out += "end " + std::to_string(packet.entries.size()) + "\n";
    return out;
}

std::string packet_text(const std::string& body, const std::string& signature) {
    std::string out = body + "sig ";
    for (unsigned char byte : signature) {
        out.push_back(kHex[byte >> 4]);
        out.push_back(kHex[byte & 15]);
    }
    return out + "\n";
}

bool read_packet(std::string_view bytes, Packet* packet, std::string* why) {
    *packet = Packet{};
    if (bytes.size() > kMaxPacketBytes) {
        *why = "larger than " + std::to_string(kMaxPacketBytes) + " bytes";
        return false;
    }
    std::string_view rest = bytes, line, value;
    int number = 0;
    auto fault = [&](const std::string& what) {
        *why = "line " + std::to_string(number) + ": " + what;
        return false;
    };
    auto take = [&]() {
        if (!next_line(&rest, &line)) return false;
        ++number;
        return true;
    };
    auto truncated = [&]() {
        *why = "truncated after line " + std::to_string(number);
        return false;
    };

    if (!take() || line != kPacketMagic) {
        *why = "not a league packet";
        return false;
    }
    if (!take()) return truncated();
    if (!keyed(line, "league", &value) || !valid_title(value, kMaxLeagueNameBytes))
        return fault("no league name");
    packet->league = value;
    if (!take()) return truncated();
    if (line == "kind scores") {
        packet->kind = PacketKind::scores;
    } else if (line == "kind season") {
        packet->kind = PacketKind::season;
    } else {
        return fault("no kind scores or season");
    }
    if (!take()) return truncated();
    if (!keyed(line, "board", &value) || !valid_tag(value)) return fault("no board tag");
    packet->board = value;
    struct Field {
        const char* key;
        int64_t low;
        int64_t* out;
    } fields[] = {{"season", 1, &packet->season}, {"seq", 1, &packet->seq}, {"time", 0, &packet->time}};
    for (const Field& field : fields) {
        if (!take()) return truncated();
        if (!keyed(line, field.key, &value) ||
            !whole_number(value, field.low, INT64_C(999999999999999), field.out))
            return fault(std::string("no ") + field.key + " number");
    }
    std::set<std::string> names;
    while (true) {
        if (!take()) return truncated();
        if (!keyed(line, "entry", &value)) break;
        if (packet->entries.size() >= static_cast<std::size_t>(kMaxEntries))
            return fault("more than " + std::to_string(kMaxEntries) + " entries");
        std::size_t first = value.find(' ');
        std::size_t second = first == std::string_view::npos ? first : value.find(' ', first + 1);
        int64_t level = 0, steps = 0;
        if (second == std::string_view::npos ||
            !whole_number(value.substr(0, first), INT16_MIN, INT16_MAX, &level) ||
            !whole_number(value.substr(first + 1, second - first - 1), INT32_MIN, INT32_MAX, &steps))
            return fault("an entry wants level, steps and name");
        PacketEntry entry;
        entry.level = static_cast<int16_t>(level);
        entry.steps = static_cast<int32_t>(steps);
        std::string_view escaped = value.substr(second + 1);
        if (!unescape(escaped, &entry.name) || entry.name.empty() ||
            entry.name.size() > static_cast<std::size_t>(kMaxNameBytes) ||
            escaped.front() == ' ' || escaped.back() == ' ')
            return fault("a name that is empty, too long or wrongly escaped");
        if (!names.insert(entry.name).second) return fault("a name listed twice");
        packet->entries.push_back(std::move(entry));
    }
    int64_t count = -1;
    if (!keyed(line, "end", &value) || !whole_number(value, 0, kMaxEntries, &count))
        return fault("neither an entry nor the end line");
    if (count != static_cast<int64_t>(packet->entries.size()))
        return fault("the end line counts " + std::to_string(count) + " entries, the packet has " +
                     std::to_string(packet->entries.size()));
    if (packet->kind == PacketKind::season && count != 0)
        return fault("a season's start carries no entries");
    packet->signed_part = bytes.substr(0, bytes.size() - rest.size());
    if (!take()) return truncated();
    if (!keyed(line, "sig", &value) || value.size() != 2 * kSignatureBytes)
        return fault("no signature");
    for (std::size_t i = 0; i < value.size(); i += 2) {
        int high = hex_value(value[i]), low = hex_value(value[i + 1]);
        if (high < 0 || low < 0) return fault("a signature that is not lower-case hex");
        packet->signature.push_back(static_cast<char>(high * 16 + low));
    }
    if (!rest.empty()) {
        *why = "bytes after the signature line";
        return false;
    }
    return true;
}

std::string packet_file_name(const Packet& packet) {
    std::string tag;
    for (char c : packet.board) tag.push_back(c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c);
    return tag + "-" + (packet.kind == PacketKind::season ? "s" : "") + std::to_string(packet.season) +
           "-" + std::to_string(packet.seq) + ".klp";
}

bool is_packet_file_name(std::string_view name) {
    if (name.empty() || name[0] == '.') return false;
    std::size_t at = name.rfind(".klp");
    if (at == std::string_view::npos || at == 0) return false;
    std::string_view tail = name.substr(at + 4);
    if (tail.empty()) return true;
    if (tail.size() < 2 || tail[0] != '.') return false;
    for (char c : tail.substr(1))
        if (c < '0' || c > '9') return false;
    return true;
}

}  // namespace league
