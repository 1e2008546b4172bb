// Writes the page's table of the glyphs a code page 437 terminal shows,
// taken from the game's own table, so the page and the console agree.

#include <cstdio>
#include <string>

#include "platform/cp437.h"
#include "common/tool_cli.h"

const ToolCli tool_cli = {"kistron-web-cp437", "> cp437.mjs",
                          "Writes the page's code page 437 table on standard output.\n", "",
                          "unknown argument"};

namespace {

void print_table(const char* name, const char32_t* code_points, int count) {
    std::printf("export const %s = [", name);
    for (int k = 0; k < count; ++k)
        std::printf("%s0x%04X,", k % 8 ? " " : "\n  ", static_cast<unsigned>(code_points[k]));
    std::printf("\n];\n");
}

}  // namespace

int main(int argc, char** argv) {
    read_arguments(argc, argv, {}, 0);
    std::printf("// Made by kistron-web-cp437 from the game's table; do not edit.\n");
    std::printf("// The bytes 0..31 where they stand as characters, 127, and 128..255.\n");
    print_table("LOW", cp437::kLow, 32);
    std::printf("export const HOUSE = 0x%04X;\n", static_cast<unsigned>(cp437::kHouse));
    print_table("HIGH", cp437::kHigh, 128);
    return 0;
}
