#include "platform/cp437.h"

namespace cp437 {

int to_utf8(unsigned char byte, char out[4]) {
    char32_t cp = byte;
    if (byte >= 128)
        cp = kHigh[byte - 128];
    else if (byte == 4)
        cp = kDiamond;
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

void utf8_to_cp437(char* text) {
    const auto* in = reinterpret_cast<const unsigned char*>(text);
    char* out = text;
    while (*in) {
        unsigned char b = *in++;
        if (b < 0x80) {
            *out++ = static_cast<char>(b);
            continue;
        }
        int extra = b >= 0xF0 ? 3 : b >= 0xE0 ? 2 : b >= 0xC0 ? 1 : -1;
        char32_t cp = extra < 0 ? 0 : b & (0x3F >> extra);
        for (int k = 0; k < extra; ++k) {
            if ((*in & 0xC0) != 0x80) {
                extra = -1;
                break;
            }
            cp = (cp << 6) | (*in++ & 0x3F);
        }
        char mapped = '?';
        if (extra >= 0)
            for (int k = 0; k < 128; ++k)
                if (kHigh[k] == cp) mapped = static_cast<char>(128 + k);
        *out++ = mapped;
    }
    *out = 0;
}

}  // namespace cp437
