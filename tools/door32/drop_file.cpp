#include "drop_file.h"

namespace {

bool is_blank(char c) { return c == ' ' || c == '\t'; }

std::string_view trim(std::string_view text) {
    while (!text.empty() && is_blank(text.front())) text.remove_prefix(1);
    while (!text.empty() && is_blank(text.back())) text.remove_suffix(1);
    return text;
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
// makes sense. Saturates at ±limit instead of overflowing.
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

// The name as one argument: control bytes removed (a name may carry no
// escape sequence onto the screen or into the highscore file), blanks
// trimmed. Bytes above 127 stay: board names are in the board's code page.
std::string clean_name(std::string_view line) {
    std::string out;
    for (unsigned char c : line)
        if (c >= 32 && c != 127) out += static_cast<char>(c);
    return std::string(trim(out));
}

}  // namespace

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

bool parse_drop_file(const std::string& path, const std::vector<std::string>& lines,
                     DropFile& drop, std::string& error) {
    auto missing = [&](size_t number, const char* what) {
        if (lines.size() >= number) return false;
        error = path + ": line " + std::to_string(number) + " (" + what + ") is missing";
        return true;
    };
    auto malformed = [&](size_t number, const char* what, const char* why) {
        error = path + ": line " + std::to_string(number) + " (" + what + ") " +
                shown(lines[number - 1]) + " " + why;
        return false;
    };

    drop = DropFile{};
    long long value = 0;
    if (missing(1, "comm type")) return false;
    if (!parse_decimal(lines[0], false, 9, value) || value > kTelnet)
        return malformed(1, "comm type", "is not 0 (local), 1 (serial) or 2 (telnet)");
    drop.comm_type = static_cast<int>(value);

    if (drop.comm_type != kLocal) {
        if (missing(2, "comm handle")) return false;
        if (!parse_decimal(lines[1], false, kMaxHandle, value))
            return malformed(2, "comm handle", "is not a number");
        if (value > kMaxHandle) return malformed(2, "comm handle", "is out of range");
        drop.handle = static_cast<int>(value);
    }

    // Line 7 may be missing in a short file that still has the real name.
    drop.name = lines.size() >= 7 ? clean_name(lines[6]) : "";
    if (drop.name.empty()) {
        if (missing(6, "real name")) return false;
        drop.name = clean_name(lines[5]);
    }
    if (drop.name.empty()) {
        error = path + ": no caller name in line 7 (alias) or line 6 (real name)";
        return false;
    }

    if (missing(9, "minutes left")) return false;
    if (!parse_decimal(lines[8], true, kMaxMinutes, value))
        return malformed(9, "minutes left", "is not a number");
    // More than fits becomes the most that fits; less than none becomes none,
    // since the door reads a negative limit as no limit at all.
    if (value > kMaxMinutes) value = kMaxMinutes;
    if (value < 0) value = 0;
    drop.minutes = value;
    return true;
}
