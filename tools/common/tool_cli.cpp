#include "tool_cli.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

const ToolOption kHelp = {"--help", 'h', nullptr, "show this and exit", nullptr};

std::string label_of(const ToolOption& o) {
    std::string label = o.letter ? std::string("-") + o.letter + ", " : std::string("    ");
    label += o.name;
    if (o.value) label += std::string(" ") + o.value;
    return label;
}

// The usage line, the text and one entry for each option, the help texts
// in a column of their own.
[[noreturn]] void show_help(std::initializer_list<ToolOption> options) {
    std::string text = std::string("usage: ") + tool_cli.program + " " + tool_cli.synopsis + "\n" +
                       tool_cli.about;
    std::size_t width = label_of(kHelp).size();
    for (const ToolOption& o : options) width = std::max(width, label_of(o).size());
    auto entry = [&](const ToolOption& o) {
        std::string label = label_of(o);
        text += "  " + label + std::string(width - label.size() + 2, ' ');
        for (const char* c = o.help; *c; ++c) {
            text += *c;
            if (*c == '\n' && c[1]) text += std::string(width + 4, ' ');
        }
        text += "\n";
    };
    for (const ToolOption& o : options) entry(o);
    entry(kHelp);
    text += tool_cli.notes;
    std::fputs(text.c_str(), stdout);
    std::exit(std::fflush(stdout) == 0 ? 0 : 1);
}

bool is_help(const std::string& argument) { return argument == "--help" || argument == "-h"; }

const ToolOption* option_named(std::initializer_list<ToolOption> options,
                               const std::string& argument) {
    for (const ToolOption& o : options) {
        if (argument == o.name) return &o;
        if (o.letter && argument.size() == 2 && argument[0] == '-' && argument[1] == o.letter)
            return &o;
    }
    return nullptr;
}

}  // namespace

std::vector<std::string> read_arguments(int argc, char** argv,
                                        std::initializer_list<ToolOption> options,
                                        std::size_t max_operands, PassedOn* passed_on) {
    std::vector<std::string> operands;
    auto operand = [&](const std::string& argument) {
        if (operands.size() == max_operands)
            usage_error(tool_cli.too_many ? tool_cli.too_many + argument
                                          : std::string(tool_cli.unknown) + " " + argument);
        operands.push_back(argument);
    };
    for (int i = 1; i < argc; ++i) {
        std::string argument = argv[i];
        if (argument == "--") {
            for (++i; i < argc; ++i) {
                if (passed_on) {
                    passed_on->arguments.push_back(argv[i]);
                } else {
                    operand(argv[i]);
                }
            }
            break;
        }
        if (is_help(argument)) show_help(options);
        if (argument.size() < 2 || argument[0] != '-') {
            operand(argument);
            continue;
        }
        const ToolOption* o = option_named(options, argument);
        if (!o) usage_error(std::string(tool_cli.unknown) + " " + argument);
        if (!o->value) {
            o->take(nullptr);
            continue;
        }
        if (i + 1 >= argc) usage_error(std::string(o->name) + " needs a value");
        o->take(argv[++i]);
    }
    return operands;
}

void usage_error(const std::string& what) {
    std::fprintf(stderr, "%s: %s\nusage: %s %s\n", tool_cli.program, what.c_str(),
                 tool_cli.program, tool_cli.synopsis);
    std::exit(kExitUsage);
}

std::string& fail_prefix() {
    static std::string prefix = tool_cli.program;
    return prefix;
}

void fail(int code, const std::string& what) {
    std::string line = fail_prefix() + ": " + what + "\n";
    ssize_t written = write(STDERR_FILENO, line.data(), line.size());
    (void)written;  // nowhere left to say it
    std::exit(code);
}

long number_argument(const char* option, const char* text, long low, long high) {
    char* end = nullptr;
    errno = 0;
    long value = std::strtol(text, &end, 10);
    if (*text == '\0' || *end != '\0' || errno != 0 || value < low || value > high)
        usage_error(std::string(option) + " wants a number from " + std::to_string(low) + " to " +
                    std::to_string(high) + ", not \"" + text + "\"");
    return value;
}
