#include "shown_text.h"

namespace {

// How many bytes at `at` make a control: 1 for C0 and DEL, 2 for a C1
// control in UTF-8, 0 for anything else.
size_t control_at(std::string_view text, size_t at) {
    auto byte = static_cast<unsigned char>(text[at]);
    if (byte < 0x20 || byte == 0x7F) return 1;
    if (byte == 0xC2 && at + 1 < text.size()) {
        auto next = static_cast<unsigned char>(text[at + 1]);
        if (next >= 0x80 && next <= 0x9F) return 2;
    }
    return 0;
}

}  // namespace

std::string text_for_callers(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        size_t control = text[i] == '\t' ? 0 : control_at(text, i);
        if (control == 0) {
            out += text[i];
            continue;
        }
        out += '?';
        i += control - 1;
    }
    return out;
}

std::string text_for_sysop(std::string_view text) {
    static const char kHex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        size_t control = control_at(text, i);
        bool escape_like = text[i] == '\\' && i + 1 < text.size() && text[i + 1] == 'x';
        if (control == 0 && !escape_like) {
            out += text[i];
            continue;
        }
        size_t count = control == 0 ? 1 : control;
        for (size_t k = 0; k < count; ++k) {
            auto byte = static_cast<unsigned char>(text[i + k]);
            out += "\\x";
            out += kHex[byte >> 4];
            out += kHex[byte & 15];
        }
        i += count - 1;
    }
    return out;
}
