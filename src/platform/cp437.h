// Code page 437, the character set of the caller's terminal.
//
// Screen and catalogue texts are written readably in UTF-8 and turned into
// code page 437 bytes at compile time: K437("╔══") is a NUL-terminated
// const char* of CP437 bytes. A character that code page 437 lacks is not a
// constant expression, so it fails the build instead of reaching a caller.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace cp437 {

// Unicode code points of the bytes 128..255.
inline constexpr char32_t kHigh[128] = {
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7,
    0x00EA, 0x00EB, 0x00E8, 0x00EF, 0x00EE, 0x00EC, 0x00C4, 0x00C5,
    0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9,
    0x00FF, 0x00D6, 0x00DC, 0x00A2, 0x00A3, 0x00A5, 0x20A7, 0x0192,
    0x00E1, 0x00ED, 0x00F3, 0x00FA, 0x00F1, 0x00D1, 0x00AA, 0x00BA,
    0x00BF, 0x2310, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB,
    0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x2561, 0x2562, 0x2556,
    0x2555, 0x2563, 0x2551, 0x2557, 0x255D, 0x255C, 0x255B, 0x2510,
    0x2514, 0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F,
    0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550, 0x256C, 0x2567,
    0x2568, 0x2564, 0x2565, 0x2559, 0x2558, 0x2552, 0x2553, 0x256B,
    0x256A, 0x2518, 0x250C, 0x2588, 0x2584, 0x258C, 0x2590, 0x2580,
    0x03B1, 0x00DF, 0x0393, 0x03C0, 0x03A3, 0x03C3, 0x00B5, 0x03C4,
    0x03A6, 0x0398, 0x03A9, 0x03B4, 0x221E, 0x03C6, 0x03B5, 0x2229,
    0x2261, 0x00B1, 0x2265, 0x2264, 0x2320, 0x2321, 0x00F7, 0x2248,
    0x00B0, 0x2219, 0x00B7, 0x221A, 0x207F, 0x00B2, 0x25A0, 0x00A0,
};

// What CP437 terminals show for the bytes 0..31 where such a byte stands as
// a character rather than a control, and for byte 127.
inline constexpr char32_t kLow[32] = {
    0x0020, 0x263A, 0x263B, 0x2665, 0x2666, 0x2663, 0x2660, 0x2022,
    0x25D8, 0x25CB, 0x25D9, 0x2642, 0x2640, 0x266A, 0x266B, 0x263C,
    0x25BA, 0x25C4, 0x2195, 0x203C, 0x00B6, 0x00A7, 0x25AC, 0x21A8,
    0x2191, 0x2193, 0x2192, 0x2190, 0x221F, 0x2194, 0x25B2, 0x25BC,
};
inline constexpr char32_t kHouse = 0x2302;

// Byte 4 is sent by the title screen as a rivet; CP437 terminals show a diamond.
inline constexpr char32_t kDiamond = kLow[4];

// Next code point of a UTF-8 literal, advancing i. Malformed input throws,
// which inside a constant evaluation is a compile error.
constexpr char32_t next_code_point(const char* s, std::size_t& i) {
    auto b = static_cast<unsigned char>(s[i++]);
    if (b < 0x80) return b;
    int extra = b >= 0xF0 ? 3 : b >= 0xE0 ? 2 : b >= 0xC0 ? 1 : -1;
    if (extra < 0) throw "malformed UTF-8 in a screen literal";
    char32_t cp = b & (0x3F >> extra);
    for (int k = 0; k < extra; ++k) {
        auto c = static_cast<unsigned char>(s[i++]);
        if ((c & 0xC0) != 0x80) throw "malformed UTF-8 in a screen literal";
        cp = (cp << 6) | (c & 0x3F);
    }
    return cp;
}

constexpr unsigned char byte_of(char32_t cp) {
    if (cp < 0x80) return static_cast<unsigned char>(cp);
    if (cp == kDiamond) return 4;
    for (int k = 0; k < 128; ++k)
        if (kHigh[k] == cp) return static_cast<unsigned char>(128 + k);
    throw "character not in code page 437";
}

template <std::size_t N>
struct Utf8Literal {
    char text[N];
    consteval Utf8Literal(const char (&s)[N]) {
        for (std::size_t k = 0; k < N; ++k) text[k] = s[k];
    }
};

template <std::size_t N>
constexpr std::size_t encoded_length(const Utf8Literal<N>& lit) {
    std::size_t i = 0, n = 0;
    while (i + 1 < N) {
        byte_of(next_code_point(lit.text, i));
        ++n;
    }
    return n;
}

template <Utf8Literal Lit>
struct Encoded {
    static constexpr std::size_t size = encoded_length(Lit);
    static constexpr std::array<char, size + 1> bytes = [] {
        std::array<char, size + 1> out{};
        std::size_t i = 0, n = 0;
        while (n < size) out[n++] = static_cast<char>(byte_of(next_code_point(Lit.text, i)));
        out[size] = 0;
        return out;
    }();
};

// The UTF-8 form of one CP437 byte, for a local terminal that speaks UTF-8.
// Control bytes other than 4 stay themselves, since they carry the escape
// sequences and line ends of the stream. Writes 1 to 3 bytes; returns the count.
int to_utf8(unsigned char byte, char out[4]);
// A whole CP437 text in UTF-8, each byte as to_utf8 gives it.
std::string text_to_utf8(std::string_view text);

// The UTF-8 form of the character a CP437 terminal shows for `byte`, with
// every byte taken as a character: 1..31 and 127 as their pictographs, 0 as
// a blank. For a stream whose controls the caller has already told apart.
int glyph_to_utf8(unsigned char byte, char out[4]);

// The next code point of UTF-8 text, advancing `in`; -1 for a malformed,
// overlong or surrogate sequence (then `in` stands after the bytes taken).
// The text must end in a NUL, which stops a sequence cut short.
long next_utf8(const unsigned char*& in);

// The CP437 byte of a code point: ASCII as itself, the characters of the
// bytes 128..255 as those bytes; -1 for anything else.
int byte_of_code_point(long cp);

// Turns UTF-8 text typed at a local terminal into CP437 in place; a
// character CP437 lacks, or a malformed sequence, becomes "?".
void utf8_to_cp437(char* text);

// A name handed over by a board or a shell may be UTF-8 or already CP437.
// Converts it in place when it is valid UTF-8, reaches beyond ASCII and holds
// only characters CP437 has; anything else stays byte for byte. true when
// it was converted.
bool utf8_name_to_cp437(char* text);

}  // namespace cp437

#define K437(lit) (::cp437::Encoded<::cp437::Utf8Literal(lit)>::bytes.data())
