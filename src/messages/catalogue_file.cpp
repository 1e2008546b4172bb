#include "messages/catalogue_file.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "messages/catalogue.h"
#include "messages/message_fields.h"
#include "messages/messages.h"
#include "platform/cp437.h"
#include "platform/file_ops.h"
#include "platform/message_file.h"

namespace {

// A translation is a few kilobytes; anything this big is not one.
constexpr std::size_t kMaxFileSize = 256 * 1024;

const char kCrLf[] = "\r\n";

std::string message(uint16_t number) { return "message " + std::to_string(number); }
std::string line_no(int line) { return "line " + std::to_string(line); }

bool ends_in_cr_lf(const std::string& s) {
    return s.size() >= 2 && s.compare(s.size() - 2, 2, kCrLf) == 0;
}

bool valid_utf8(const std::string& text) {
    const auto* in = reinterpret_cast<const unsigned char*>(text.c_str());
    const auto* end = in + text.size();
    while (in < end)
        if (cp437::next_utf8(in) < 0) return false;
    return true;
}

// The bytes between the quotes as CP437, with the escapes resolved.
std::string decode(const std::string& quoted, bool utf8, std::string& fault) {
    std::string out;
    const auto* in = reinterpret_cast<const unsigned char*>(quoted.c_str());
    const auto* end = in + quoted.size();
    while (in < end) {
        if (*in == '\\') {
            char next = in + 1 < end ? static_cast<char>(in[1]) : 0;
            in += 2;
            if (next == 'r')
                out += '\r';
            else if (next == 'n')
                out += '\n';
            else if (next == '\\')
                out += '\\';
            else {
                fault = next ? std::string("an unknown escape \\") + next
                             : std::string("a backslash at the end");
                return out;
            }
            continue;
        }
        long cp = utf8 ? cp437::next_utf8(in) : *in++;
        if (!utf8 || cp < 0x80) {
            out += static_cast<char>(cp);
            continue;
        }
        int byte = cp437::byte_of_code_point(cp);
        if (byte < 0) {
            char code[24];
            std::snprintf(code, sizeof code, "U+%04lX", static_cast<unsigned long>(cp));
            fault = std::string("the character ") + code + ", which code page 437 lacks";
            return out;
        }
        out += static_cast<char>(byte);
    }
    return out;
}

// A control byte would reach the caller's terminal as part of its stream.
std::string control_fault(const std::string& text, bool builtin_crlf) {
    std::size_t body = text.size() - (builtin_crlf && ends_in_cr_lf(text) ? 2 : 0);
    for (std::size_t i = 0; i < body; ++i) {
        auto c = static_cast<unsigned char>(text[i]);
        if (c == '\r' || c == '\n') return "a line end inside the text";
        if (c < 32 || c == 127) return "a control character (byte " + std::to_string(c) + ")";
    }
    return "";
}

std::string length_fault(uint16_t number, const std::string& text, const char* builtin) {
    bool crlf = ends_in_cr_lf(builtin);
    std::size_t length = text.size() - (crlf ? 2 : 0);
    const MessageField* field = message_field(number);
    std::string count = std::to_string(length) + " characters";
    if (number >= 101 && number <= 130) {
        if (length != static_cast<std::size_t>(kInstructionLineLength))
            return count + "; the instruction lines have exactly 62";
        return "";
    }
    std::size_t room = field ? field->width : 0;
    std::size_t builtin_length = std::strlen(builtin) - (crlf ? 2 : 0);
    if (length > room && length > builtin_length)
        return count + "; " + (field ? field->where : "its field") + " holds " +
               std::to_string(room);
    return "";
}

struct Parsed {
    int line = 0;  // 0: not given
    std::string text;
};

std::size_t record_of(uint16_t number) {
    for (std::size_t i = 0; i < kCatalogueSize; ++i)
        if (kCatalogue[i].number == number) return i;
    return kCatalogueSize;
}

std::string parse_lines(const std::string& all, bool utf8, std::vector<Parsed>& parsed) {
    std::vector<std::string> lines;
    std::size_t start = all.compare(0, 3, "\xEF\xBB\xBF") == 0 ? 3 : 0;
    while (start <= all.size()) {
        std::size_t end = all.find('\n', start);
        if (end == std::string::npos) end = all.size();
        lines.push_back(all.substr(start, end - start));
        if (!lines.back().empty() && lines.back().back() == '\r') lines.back().pop_back();
        start = end + 1;
    }
    for (int line = 1; line <= static_cast<int>(lines.size()); ++line) {
        const std::string& s = lines[static_cast<std::size_t>(line - 1)];
        std::size_t first = s.find_first_not_of(" \t");
        if (first == std::string::npos || s[first] == '#') continue;

        std::size_t digits = s.find_first_not_of("0123456789", first);
        std::size_t open = s.find('"');
        std::size_t close = s.rfind('"');
        bool shape = digits != first && digits != std::string::npos && digits - first <= 5 &&
                     open != std::string::npos && close > open &&
                     s.find_first_not_of(" \t", digits) == open &&
                     s.find_first_not_of(" \t", close + 1) == std::string::npos && digits < open &&
                     (s[digits] == ' ' || s[digits] == '\t');
        if (!shape) return line_no(line) + ": not a message line, <number> \"<text>\"";
        unsigned long number = std::stoul(s.substr(first, digits - first));
        std::size_t index =
            number <= 0xFFFF ? record_of(static_cast<uint16_t>(number)) : kCatalogueSize;
        if (index == kCatalogueSize)
            return line_no(line) + ": message " + std::to_string(number) +
                   " is not one of the game's messages";
        uint16_t n = kCatalogue[index].number;
        if (parsed[index].line)
            return message(n) + ": given twice, on lines " + std::to_string(parsed[index].line) +
                   " and " + std::to_string(line);
        std::string fault;
        parsed[index].text = decode(s.substr(open + 1, close - open - 1), utf8, fault);
        if (!fault.empty()) return message(n) + " (" + line_no(line) + "): " + fault;
        parsed[index].line = line;
    }
    return "";
}

}  // namespace

std::string check_message_file(const std::string& text, std::vector<std::string>& texts) {
    std::vector<Parsed> parsed(kCatalogueSize);
    std::string fault = parse_lines(text, valid_utf8(text), parsed);
    if (!fault.empty()) return fault;
    for (std::size_t i = 0; i < kCatalogueSize; ++i) {
        if (parsed[i].line) continue;
        if (!is_later_message(kCatalogue[i].number)) return message(kCatalogue[i].number) + ": missing";
        parsed[i].text = kCatalogue[i].text;
    }

    for (std::size_t i = 0; i < kCatalogueSize; ++i) {
        uint16_t n = kCatalogue[i].number;
        const std::string& t = parsed[i].text;
        bool crlf = ends_in_cr_lf(kCatalogue[i].text);
        if (crlf && !ends_in_cr_lf(t))
            return message(n) + ": must end in \\r\\n, as the built-in text does";
        fault = control_fault(t, crlf);
        if (fault.empty()) fault = length_fault(n, t, kCatalogue[i].text);
        if (!fault.empty()) return message(n) + ": " + fault;
    }
    std::size_t level = record_of(kMsgPanelLevel), steps = record_of(kMsgPanelSteps);
    if (parsed[level].text.size() + parsed[steps].text.size() >
        static_cast<std::size_t>(kLevelAndStepsLabels))
        return message(kMsgPanelSteps) + ": with message 41, " +
               std::to_string(parsed[level].text.size() + parsed[steps].text.size()) +
               " characters; the side panel's level row holds 13 before the step counter";

    texts.clear();
    for (const Parsed& p : parsed) texts.push_back(p.text);
    return "";
}

MessageFileLoad load_message_file(const char* path, std::string& fault) {
    // Kept for the rest of the run: get_message reads from these.
    static std::vector<std::string> texts;
    static std::vector<MessageRecord> records;
    static MessageFile file;

    // A FIFO or a device in its place would hold the start of every run:
    // read_file reads regular files only, without waiting.
    std::string text;
    if (!read_file(path, kMaxFileSize, &text)) {
        struct stat link;
        if (errno == EISDIR || errno == EINVAL) {
            fault = "no regular file";
        } else if (errno == ENOENT && file_ops.lstat(path, &link) == 0 && S_ISLNK(link.st_mode)) {
            // A link to nothing is a file the sysop meant to give, not an absent one.
            char target[4096];
            ssize_t n = file_ops.readlink(path, target, sizeof target - 1);
            target[n > 0 ? n : 0] = 0;
            fault = std::string("a symbolic link to ") + target + ", which does not exist";
        } else if (errno == ENOENT) {
            return MessageFileLoad::absent;
        } else {
            fault = std::strerror(errno);
        }
        return MessageFileLoad::refused;
    }
    if (text.size() > kMaxFileSize) {
        fault = "more than 256 KB, too big for a message file";
        return MessageFileLoad::refused;
    }

    std::vector<std::string> checked;
    fault = check_message_file(text, checked);
    if (!fault.empty()) return MessageFileLoad::refused;
    texts = std::move(checked);
    records.clear();
    for (std::size_t i = 0; i < kCatalogueSize; ++i)
        records.push_back({kCatalogue[i].number, texts[i].c_str()});
    file = MessageFile{built_in_catalogue().name, records.data(), records.size()};
    use_message_file(file);
    return MessageFileLoad::used;
}

void load_door_message_file(const char* program, const std::string& dir) {
    std::string fault, path = (dir.empty() ? std::string(".") : dir) + "/" + kMessageFileName;
    if (load_message_file(path.c_str(), fault) == MessageFileLoad::refused)
        std::fprintf(stderr, "%s: message file %s: %s; the built-in texts are used\n", program,
                     path.c_str(), fault.c_str());
}
