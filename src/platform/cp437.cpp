#include "platform/cp437.h"

namespace cp437 {

namespace {

int encode(char32_t cp, char out[4]) {
    if (cp < 0x80) {
        out[0] = static_cast<char>(cp);
        return 1;
    }
    if (cp < 0x800) {
        out[0] = static_cast<char>(0xC0 | (cp >> 6));
        out[1] = static_cast<char>(0x80 | (cp & 0x3F));
        return 2;
    }
    out[0] = static_cast<char>(0xE0 | (cp >> 12));
    out[1] = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out[2] = static_cast<char>(0x80 | (cp & 0x3F));
    return 3;
}

}  // namespace

int to_utf8(unsigned char byte, char out[4]) {
    char32_t cp = byte;
    if (byte >= 128)
        cp = kHigh[byte - 128];
    else if (byte == 4)
        cp = kDiamond;
    return encode(cp, out);
}

std::string text_to_utf8(std::string_view text) {
    std::string out;
    for (char c : text) {
        char bytes[4];
        out.append(bytes, static_cast<std::size_t>(to_utf8(static_cast<unsigned char>(c), bytes)));
    }
    return out;
}

int glyph_to_utf8(unsigned char byte, char out[4]) {
    if (byte < 32) return encode(kLow[byte], out);
    if (byte == 127) return encode(kHouse, out);
    return to_utf8(byte, out);
}

long next_utf8(const unsigned char*& in) {
    unsigned char b = *in++;
    if (b < 0x80) return b;
    int extra = b >= 0xF8 ? -1 : b >= 0xF0 ? 3 : b >= 0xE0 ? 2 : b >= 0xC0 ? 1 : -1;
    if (extra < 0) return -1;
    long cp = b & (0x3F >> extra);
    for (int k = 0; k < extra; ++k) {
        if ((*in & 0xC0) != 0x80) return -1;
        cp = (cp << 6) | (*in++ & 0x3F);
    }
    constexpr long kShortest[] = {0, 0x80, 0x800, 0x10000};
    if (cp < kShortest[extra] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return -1;
    return cp;
}

namespace {

// The CP437 byte of a printable character beyond ASCII, or -1.
int high_byte_of(long cp) {
    for (int k = 0; k < 128; ++k)
        if (static_cast<long>(kHigh[k]) == cp) return 128 + k;
    return -1;
}

}  // namespace

int byte_of_code_point(long cp) { return cp >= 0 && cp < 0x80 ? static_cast<int>(cp) : high_byte_of(cp); }

void utf8_to_cp437(char* text) {
    const auto* in = reinterpret_cast<const unsigned char*>(text);
    char* out = text;
    while (*in) {
        int byte = byte_of_code_point(next_utf8(in));
        *out++ = byte < 0 ? '?' : static_cast<char>(byte);
    }
    *out = 0;
}

bool utf8_name_to_cp437(char* text) {
    bool beyond_ascii = false;
    for (const auto* in = reinterpret_cast<const unsigned char*>(text); *in;) {
        long cp = next_utf8(in);
        if (cp < 0 || (cp >= 0x80 && high_byte_of(cp) < 0)) return false;
        beyond_ascii = beyond_ascii || cp >= 0x80;
    }
    if (beyond_ascii) utf8_to_cp437(text);
    return beyond_ascii;
}

}  // namespace cp437
