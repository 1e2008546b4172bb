// Turns the bytes a terminal sends for its keys into the codes the console
// delivers: a character code, or for a key without a character the prefix
// 0 or 224 followed by the key's PC scan code.
//
// A pure parser: bytes go in through decode_byte, time goes in through
// decode_timeout, codes come out. It keeps at most one unfinished sequence.
#pragma once

#include <cstdint>

// How long an ESC stays alone before it counts as the Esc key.
inline constexpr int kEscTimeoutMs = 50;

// Codes produced by one call; at most a few.
struct ConsoleCodes {
    uint8_t code[8];
    int count = 0;
};

struct KeyDecoder {
    bool utf8 = false;  // the terminal sends UTF-8: characters become CP437
    int state = 0;      // internal
    uint8_t seq[16] = {};  // the unfinished sequence's bytes after its start
    int len = 0;
    int utf8_left = 0;
    uint32_t code_point = 0;
    bool overlong = false;  // more parameter bytes than seq holds
};

void decode_byte(KeyDecoder& decoder, uint8_t byte, ConsoleCodes& out);

// ms_since_last_byte: the time since the last byte went in. An unfinished
// sequence older than kEscTimeoutMs ends: a lone ESC is the Esc key (27),
// anything else an unknown key ("?").
void decode_timeout(KeyDecoder& decoder, int ms_since_last_byte, ConsoleCodes& out);

// true while a sequence is unfinished and waits for more bytes or time.
bool decode_pending(const KeyDecoder& decoder);
