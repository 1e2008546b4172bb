#include "drop_files.h"

#include <cctype>

namespace {

bool is_blank(char c) { return c == ' ' || c == '\t'; }

std::string_view trim(std::string_view text) {
    while (!text.empty() && is_blank(text.front())) text.remove_prefix(1);
    while (!text.empty() && is_blank(text.back())) text.remove_suffix(1);
    return text;
}

bool equal_ignoring_case(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (std::toupper(static_cast<unsigned char>(a[i])) !=
            std::toupper(static_cast<unsigned char>(b[i])))
            return false;
    return true;
}

// A line as it may appear in a message: control bytes dropped, cut short.
std::string shown(std::string_view line) {
    std::string out;
    for (unsigned char c : line) {
        if (c >= 32 && c != 127) out += static_cast<char>(c);
        if (out.size() >= 40) {
            out += "...";
            break;
        }
    }
    return "\"" + out + "\"";
}

// A decimal number with optional blanks around it; a sign only where one
// makes sense. Saturates at ±(limit + 1) instead of overflowing.
bool parse_decimal(std::string_view text, bool allow_sign, long long limit, long long& value) {
    text = trim(text);
    bool negative = false;
    if (allow_sign && !text.empty() && (text.front() == '-' || text.front() == '+')) {
        negative = text.front() == '-';
        text.remove_prefix(1);
    }
    if (text.empty()) return false;
    long long magnitude = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return false;
        if (magnitude <= limit) magnitude = magnitude * 10 + (c - '0');
    }
    if (magnitude > limit) magnitude = limit + 1;
    value = negative ? -magnitude : magnitude;
    return true;
}

// A name as one argument: control bytes removed (a name may carry no escape
// sequence onto the screen or into the highscore file), blanks trimmed.
// Bytes above 127 stay: board names are in the board's code page.
std::string clean_name(std::string_view line) {
    std::string out;
    for (unsigned char c : line)
        if (c >= 32 && c != 127) out += static_cast<char>(c);
    return std::string(trim(out));
}

// More than fits becomes the most that fits; less than none becomes none,
// since the door reads a negative limit as no limit at all.
long long clamp_minutes(long long value) {
    if (value > kMaxMinutes) return kMaxMinutes;
    return value < 0 ? 0 : value;
}

// "COM1", "COM1:", "com2 " and so on; COM0 is the local console.
bool parse_com_port(std::string_view text, long long& port) {
    text = trim(text);
    if (!text.empty() && text.back() == ':') text.remove_suffix(1);
    if (text.size() < 4 || !equal_ignoring_case(text.substr(0, 3), "COM")) return false;
    text.remove_prefix(3);
    return !text.empty() && text.front() != '+' && parse_decimal(text, false, 255, port) &&
           port <= 255;
}

// One file's lines with the messages that name them.
struct Reader {
    const std::string& path;
    const std::vector<std::string>& lines;
    std::string& error;

    bool has(size_t number) const { return lines.size() >= number; }
    const std::string& at(size_t number) const { return lines[number - 1]; }
    std::string text(size_t number) const { return has(number) ? clean_name(at(number)) : ""; }

    bool missing(size_t number, const char* what) {
        if (has(number)) return false;
        error = path + ": line " + std::to_string(number) + " (" + what + ") is missing";
        return true;
    }
    bool malformed(size_t number, const char* what, const char* why) {
        error = path + ": line " + std::to_string(number) + " (" + what + ") " +
                shown(at(number)) + " " + why;
        return false;
    }
    // A node number where the file may have one; anything else leaves it unknown.
    int node(size_t number) const {
        long long value = 0;
        if (!has(number) || !parse_decimal(at(number), false, kMaxNode, value)) return 0;
        return value > kMaxNode ? 0 : static_cast<int>(value);
    }
    bool minutes(size_t number, const char* what, long long divisor, DropInfo& info) {
        long long value = 0;
        if (missing(number, what)) return false;
        if (!parse_decimal(at(number), true, kMaxMinutes * divisor, value))
            return malformed(number, what, "is not a number");
        info.minutes = clamp_minutes(value / divisor);
        return true;
    }
    bool named(DropInfo& info, const char* lines_named) {
        if (!info.alias.empty() || !info.real_name.empty()) return true;
        error = path + ": no caller name in " + lines_named;
        return false;
    }
};

// 1 comm type, 2 handle, 6 real name, 7 alias, 9 minutes, 11 node.
bool parse_door32(Reader& in, DropInfo& info) {
    long long value = 0;
    if (in.missing(1, "comm type")) return false;
    if (!parse_decimal(in.at(1), false, 9, value) || value > 2)
        return in.malformed(1, "comm type", "is not 0 (local), 1 (serial) or 2 (telnet)");
    if (value != 0) {
        if (in.missing(2, "comm handle")) return false;
        if (!parse_decimal(in.at(2), false, kMaxHandle, value))
            return in.malformed(2, "comm handle", "is not a number");
        if (value > kMaxHandle) return in.malformed(2, "comm handle", "is out of range");
        info.line = LineKind::kHandle;
        info.handle = static_cast<int>(value);
    }
    // Line 7 may be missing in a short file that still has the real name.
    info.alias = in.text(7);
    if (info.alias.empty() && in.missing(6, "real name")) return false;
    info.real_name = in.text(6);
    if (!in.named(info, "line 7 (alias) or line 6 (real name)")) return false;
    if (!in.minutes(9, "minutes left", 1, info)) return false;
    info.node = in.node(11);
    return true;
}

// 1 COMn:, 4 node, 10 real name, 18 seconds left, 19 minutes left, and in
// the 52-line form 36 alias.
bool parse_door_sys(Reader& in, DropInfo& info) {
    long long port = 0;
    if (in.missing(1, "comm port")) return false;
    if (!parse_com_port(in.at(1), port))
        return in.malformed(1, "comm port", "is not COM0: (local) to COM255:");
    if (port != 0) {
        info.line = LineKind::kComPort;
        info.com_port = static_cast<int>(port);
    }
    info.node = in.node(4);
    if (in.missing(10, "user name")) return false;
    info.real_name = in.text(10);
    info.alias = in.text(36);
    if (!in.named(info, "line 10 (user name) or line 36 (alias)")) return false;
    // Minutes, or the seconds line where a board left the minutes empty.
    if (in.has(19) && trim(in.at(19)).empty() && in.has(18) && !trim(in.at(18)).empty())
        return in.minutes(18, "seconds left", 60, info);
    return in.minutes(19, "minutes left", 1, info);
}

// 4 COMn, 7 first name, 8 last name, 12 minutes left.
bool parse_dorinfo(Reader& in, DropInfo& info) {
    long long port = 0;
    if (in.missing(4, "comm port")) return false;
    if (!parse_com_port(in.at(4), port))
        return in.malformed(4, "comm port", "is not COM0 (local) to COM255");
    if (port != 0) {
        info.line = LineKind::kComPort;
        info.com_port = static_cast<int>(port);
    }
    if (in.missing(8, "last name")) return false;
    std::string first = in.text(7), last = in.text(8);
    info.real_name = first.empty() || last.empty() ? first + last : first + " " + last;
    if (!in.named(info, "lines 7 and 8 (first and last name)")) return false;
    return in.minutes(12, "minutes left", 1, info);
}

// 2 alias, 3 real name, 16 seconds left, 21 "KB" when local (else the
// speed), 22 COM port.
bool parse_chain_txt(Reader& in, DropInfo& info) {
    if (in.missing(3, "real name")) return false;
    info.alias = in.text(2);
    info.real_name = in.text(3);
    if (!in.named(info, "line 2 (alias) or line 3 (real name)")) return false;
    if (!in.minutes(16, "seconds left", 60, info)) return false;
    std::string speed = in.text(21);
    long long port = 0;
    if (speed.empty() || equal_ignoring_case(speed, "KB") || speed == "0") return true;
    if (in.missing(22, "comm port")) return false;
    if (!parse_decimal(in.at(22), false, 255, port) || port > 255)
        return in.malformed(22, "comm port", "is not 0 (local) to 255");
    if (port != 0) {
        info.line = LineKind::kComPort;
        info.com_port = static_cast<int>(port);
    }
    return true;
}

}  // namespace

bool drop_kind_of(std::string_view name, DropKind& kind, int& node) {
    node = 0;
    if (equal_ignoring_case(name, "DOOR32.SYS")) {
        kind = DropKind::kDoor32Sys;
    } else if (equal_ignoring_case(name, "DOOR.SYS")) {
        kind = DropKind::kDoorSys;
    } else if (equal_ignoring_case(name, "CHAIN.TXT")) {
        kind = DropKind::kChainTxt;
    } else if (name.size() > 11 && equal_ignoring_case(name.substr(0, 7), "DORINFO") &&
               equal_ignoring_case(name.substr(name.size() - 4), ".DEF")) {
        long long value = 0;
        std::string_view digits = name.substr(7, name.size() - 11);
        if (!parse_decimal(digits, false, kMaxNode, value) || digits.front() == ' ' ||
            digits.back() == ' ' || value < 1 || value > kMaxNode)
            return false;
        kind = DropKind::kDorinfo;
        node = static_cast<int>(value);
    } else {
        return false;
    }
    return true;
}

const char* drop_kind_name(DropKind kind) {
    switch (kind) {
    case DropKind::kDoor32Sys: return "DOOR32.SYS";
    case DropKind::kDoorSys: return "DOOR.SYS";
    case DropKind::kDorinfo: return "DORINFOn.DEF";
    case DropKind::kChainTxt: return "CHAIN.TXT";
    }
    return "?";
}

std::vector<std::string> split_lines(std::string_view data) {
    std::vector<std::string> lines;
    size_t start = 0;
    while (start < data.size()) {
        size_t end = data.find('\n', start);
        if (end == std::string_view::npos) end = data.size();
        std::string line(data.substr(start, end - start));
        if (!line.empty() && line.back() == '\r') line.pop_back();
        lines.push_back(line);
        start = end + 1;
    }
    return lines;
}

bool parse_drop_file(DropKind kind, const std::string& path,
                     const std::vector<std::string>& lines, DropInfo& info, std::string& error) {
    info = DropInfo{};
    Reader in{path, lines, error};
    switch (kind) {
    case DropKind::kDoor32Sys: return parse_door32(in, info);
    case DropKind::kDoorSys: return parse_door_sys(in, info);
    case DropKind::kDorinfo: return parse_dorinfo(in, info);
    case DropKind::kChainTxt: return parse_chain_txt(in, info);
    }
    return false;
}

std::string caller_name(const DropInfo& info, bool real) {
    const std::string& chosen = real ? info.real_name : info.alias;
    return chosen.empty() ? (real ? info.alias : info.real_name) : chosen;
}
