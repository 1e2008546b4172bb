// The door's command line on arbitrary arguments: name joining over several
// arguments, the 99-character cut, and the 32-bit number conversion. Options
// that bind the comm driver or end the program (p, unknown letters) are left
// out of a run; everything else must leave a well-formed GameState.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "run/run_state.h"
#include "main/command_line.h"

namespace {

// The standard conversion done slowly, in 64 bits, then cut to 32.
int32_t reference_int32(const char* text) {
    while (*text == ' ' || (*text >= '\t' && *text <= '\r')) ++text;
    bool negative = false;
    if (*text == '+' || *text == '-') negative = *text++ == '-';
    uint64_t value = 0;
    for (; *text >= '0' && *text <= '9'; ++text) value = value * 10 + static_cast<uint64_t>(*text - '0');
    if (negative) value = 0 - value;
    return static_cast<int32_t>(static_cast<uint32_t>(value));
}

}  // namespace

// NUL bytes separate the arguments.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    std::vector<std::string> args{"kistron"};
    std::string current;
    for (std::size_t i = 0; i < size; ++i) {
        if (data[i] == 0) {
            args.push_back(current);
            current.clear();
        } else {
            current += static_cast<char>(data[i]);
        }
    }
    args.push_back(current);
    for (std::size_t i = 1; i < args.size(); ++i) {
        const std::string& a = args[i];
        if ((a[0] == '-' || a[0] == '/') && a.size() >= 2 && a[1] != 'n' && a[1] != 'r') return 0;
        if ((a[0] == '-' || a[0] == '/') && a.size() < 2) return 0;
        if (a.size() >= 2 && (a[0] == '-' || a[0] == '/') && a[1] == 'r' &&
            to_int32(a.c_str() + 2) != reference_int32(a.c_str() + 2))
            std::abort();
    }

    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    this_run = GameState{};
    read_command_line(static_cast<int>(args.size()), argv.data());

    std::size_t n = strnlen(this_run.player_name, sizeof this_run.player_name);
    if (n >= sizeof this_run.player_name) std::abort();
    trim_name(this_run.player_name);
    std::size_t trimmed = std::strlen(this_run.player_name);
    if (trimmed > n) std::abort();
    if (trimmed > 1 && (this_run.player_name[trimmed - 1] == ' ' || this_run.player_name[trimmed - 1] == '\n'))
        std::abort();
    return 0;
}
