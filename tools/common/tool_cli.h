// The command-line conventions of the tools, in one place. A tool defines
// its command line once, as `tool_cli`, and reads its arguments against a
// table of its options: "--help" (or "-h") prints the usage line, the text
// and the options of that table on standard output and ends with 0; "--"
// ends the options; a wrong argument prints what is wrong and the usage line
// on standard error and ends with 64 (EX_USAGE), before the tool has
// touched anything. Every other failure is one "<tool>: ..." line on
// standard error and an exit code of sysexits.h.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <string>
#include <vector>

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
    const char* about;     // --help's text before the options, lines ending in "\n"
    const char* notes = "";  // --help's text after the options
    // How an argument the tool does not take is named on standard error.
    const char* unknown = "unknown option";
    // What starts the error for an operand past the last; default `unknown`.
    const char* too_many = nullptr;
};

// The tool's command line, defined once by every tool.
extern const ToolCli tool_cli;

// One option: its long name, its one-letter form, the name of its value on
// the help line (none for a flag), its help text ("\n" starts another line,
// indented like the first), and what takes it: the value, or nullptr for a
// flag. A value is the next argument, whatever it looks like.
struct ToolOption {
    const char* name;    // "--port"
    char letter;         // 'p' for "-p"; 0 for none
    const char* value;   // "N"; nullptr for a flag
    const char* help;
    std::function<void(const char* value)> take;
};

// What follows "--" when it is not read as operands.
struct PassedOn {
    std::vector<std::string> arguments;
};

// Reads argv against `options`, calling each option's `take` in the order
// given, and returns the operands. The operand after `max_operands` is
// refused as an unknown argument. "--" ends the options; with `passed_on`
// what follows it goes there instead of to the operands. A lone "-" is an
// operand.
std::vector<std::string> read_arguments(int argc, char** argv,
                                        std::initializer_list<ToolOption> options,
                                        std::size_t max_operands = SIZE_MAX,
                                        PassedOn* passed_on = nullptr);

[[noreturn]] void usage_error(const std::string& what);
// "<prefix>: what" on standard error in one write, then exit with `code`.
[[noreturn]] void fail(int code, const std::string& what);
// The start of fail()'s lines: the tool's name, to which a tool may add what
// the sysop needs to tell its runs apart ("kistron-door: node 3").
std::string& fail_prefix();

// A whole decimal number from low to high; anything else is a usage error
// naming the option.
long number_argument(const char* option, const char* text, long low, long high);
