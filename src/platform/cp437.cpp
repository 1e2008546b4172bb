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

}  // namespace cp437
