// The command-line conventions of the tools: "--help" prints the usage line
// and the help text on standard output and ends with 0; a wrong argument
// prints what is wrong and the usage line on standard error and ends with 64
// (EX_USAGE), before the tool has touched anything.
#pragma once

#include <string>

// The tools' exit codes, after sysexits.h.
inline constexpr int kExitUsage = 64;
inline constexpr int kExitData = 65;         // the input is malformed
inline constexpr int kExitNoInput = 66;      // an input is missing or unreadable
inline constexpr int kExitUnavailable = 69;  // a program cannot be started
inline constexpr int kExitOsError = 71;
inline constexpr int kExitCantCreate = 73;   // an output cannot be created
inline constexpr int kExitIoError = 74;      // an output cannot be written
inline constexpr int kExitTempFail = 75;     // try again later: a lock is held

struct ToolCli {
    const char* program;   // "kistron-scores"
    const char* synopsis;  // what follows the program's name on the usage line
    const char* help;      // the rest of --help, lines ending in "\n"
};

// True for "--help" and "-h".
bool is_help(const char* argument);

[[noreturn]] void show_help(const ToolCli& cli);
[[noreturn]] void usage_error(const ToolCli& cli, const std::string& what);

// A whole decimal number from low to high; anything else is a usage error
// naming the option.
long number_argument(const ToolCli& cli, const char* option, const char* text, long low,
                     long high);
