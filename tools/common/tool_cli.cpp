#include "tool_cli.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

bool is_help(const char* argument) {
    return std::strcmp(argument, "--help") == 0 || std::strcmp(argument, "-h") == 0;
}

void show_help(const ToolCli& cli) {
    std::printf("usage: %s %s\n%s", cli.program, cli.synopsis, cli.help);
    std::exit(std::fflush(stdout) == 0 ? 0 : 1);
}

void usage_error(const ToolCli& cli, const std::string& what) {
    std::fprintf(stderr, "%s: %s\nusage: %s %s\n", cli.program, what.c_str(), cli.program,
                 cli.synopsis);
    std::exit(kExitUsage);
}

long number_argument(const ToolCli& cli, const char* option, const char* text, long low,
                     long high) {
    char* end = nullptr;
    errno = 0;
    long value = std::strtol(text, &end, 10);
    if (*text == '\0' || *end != '\0' || errno != 0 || value < low || value > high)
        usage_error(cli, std::string(option) + " wants a number from " + std::to_string(low) +
                             " to " + std::to_string(high) + ", not \"" + text + "\"");
    return value;
}
