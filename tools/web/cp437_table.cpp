// Writes the page's table of code page 437 glyphs for the bytes 128..255,
// taken from the game's own table, so the page and the console agree.

#include <cstdio>
#include <string>

#include "platform/cp437.h"
#include "tool_cli.h"

int main(int argc, char** argv) {
    const ToolCli cli = {"kistron-web-cp437", "> cp437.mjs",
                         "Writes the page's code page 437 table on standard output.\n"};
    if (argc > 1 && is_help(argv[1])) show_help(cli);
    if (argc > 1) usage_error(cli, std::string("unknown argument ") + argv[1]);
    std::printf("// Made by kistron-web-cp437 from the game's table; do not edit.\n");
    std::printf("export const HIGH = [");
    for (int k = 0; k < 128; ++k)
        std::printf("%s0x%04X,", k % 8 ? " " : "\n  ", static_cast<unsigned>(cp437::kHigh[k]));
    std::printf("\n];\nexport const DIAMOND = 0x%04X;\n", static_cast<unsigned>(cp437::kDiamond));
    return 0;
}
