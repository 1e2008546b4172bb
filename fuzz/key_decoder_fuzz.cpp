// The local key decoder on arbitrary bytes and pauses from a terminal. The
// console hands its codes to the key reader in pairs where a key has no
// character, so a prefix (0 or 224) must always come with its scan code in
// the same call, and time alone must always end an unfinished sequence.

#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "platform/key_decoder.h"

namespace {

void check_codes(const ConsoleCodes& out) {
    if (out.count < 0 || out.count > static_cast<int>(sizeof out.code)) std::abort();
    for (int i = 0; i < out.count; ++i) {
        if (out.code[i] == 0 || out.code[i] == 224) {
            if (i + 1 >= out.count) std::abort();  // a prefix without its scan code
            ++i;
        }
    }
}

}  // namespace

// The first byte chooses UTF-8 or a code page terminal. Then each pair is a
// pause (in ms, 0 for none) and the byte that follows it.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    KeyDecoder decoder;
    decoder.utf8 = data[0] & 1;
    for (std::size_t at = 1; at + 1 < size; at += 2) {
        if (data[at]) {
            ConsoleCodes out;
            decode_timeout(decoder, data[at], out);
            check_codes(out);
            if (data[at] >= kEscTimeoutMs && decode_pending(decoder)) std::abort();
        }
        ConsoleCodes out;
        decode_byte(decoder, data[at + 1], out);
        check_codes(out);
    }
    ConsoleCodes out;
    decode_timeout(decoder, kEscTimeoutMs, out);
    check_codes(out);
    if (decode_pending(decoder)) std::abort();
    return 0;
}
