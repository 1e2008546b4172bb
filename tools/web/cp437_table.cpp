// Writes the page's table of code page 437 glyphs for the bytes 128..255,
// taken from the game's own table, so the page and the console agree.

#include <cstdio>

#include "platform/cp437.h"

int main(int argc, char**) {
    if (argc != 1) {
        std::fputs("usage: kistron-web-cp437 > cp437.mjs\n", stderr);
        return 64;
    }
    std::printf("// Made by kistron-web-cp437 from the game's table; do not edit.\n");
    std::printf("export const HIGH = [");
    for (int k = 0; k < 128; ++k)
        std::printf("%s0x%04X,", k % 8 ? " " : "\n  ", static_cast<unsigned>(cp437::kHigh[k]));
    std::printf("\n];\nexport const DIAMOND = 0x%04X;\n", static_cast<unsigned>(cp437::kDiamond));
    return 0;
}
