#include "main/command_line.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <utility>

#include "comm/comm.h"
#include "platform/cp437.h"
#include "platform/exit_codes.h"
#include "platform/sysop_report.h"
#include "run/fatal.h"
#include "run/run_state.h"

namespace {

constexpr std::size_t kNameMax = sizeof this_run.player_name - 1;

// The name as the board or the shell hands it over, joined from its
// arguments: in UTF-8 it becomes CP437, as a name typed at the prompt does,
// so that one player keeps one entry. Then cut to the 99 characters the
// field holds.
void set_name(std::string name) {
    cp437::utf8_name_to_cp437(name.data());
    name.resize(std::strlen(name.c_str()));
    std::size_t n = std::min(name.size(), kNameMax);
    std::memcpy(this_run.player_name, name.data(), n);
    this_run.player_name[n] = 0;
}

// A board that left its place-holder unfilled ("-p%H", "-r%T") hands over
// text where a number belongs. The conversion stays as it is; the sysop
// learns which argument it was and what it was taken as.
void check_number(const char* arg) {
    const char* text = arg + 2;
    const char* p = text;
    while (*p == ' ' || (*p >= '\t' && *p <= '\r')) ++p;
    if (*p == '+' || *p == '-') ++p;
    const char* digits = p;
    while (*p >= '0' && *p <= '9') ++p;
    if (p > digits && *p == 0) return;
    report_to_sysop("%s: \"%s\" is not a number; it is taken as %ld", arg, text,
                    static_cast<long>(to_int32(text)));
}

}  // namespace

int32_t to_int32(const char* text) {
    while (*text == ' ' || (*text >= '\t' && *text <= '\r')) ++text;
    bool negative = false;
    if (*text == '+' || *text == '-') negative = *text++ == '-';
    uint32_t value = 0;
    for (; *text >= '0' && *text <= '9'; ++text) value = value * 10u + static_cast<uint32_t>(*text - '0');
    if (negative) value = 0u - value;
    return static_cast<int32_t>(value);
}

void read_command_line(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        const char* arg = argv[i];
        if (arg[0] != '-' && arg[0] != '/') continue;
        switch (arg[1]) {
        case 'n': {
            std::string name = arg + 2;
            while (i + 1 < argc && argv[i + 1][0] != '-') {
                if (!name.empty()) name += ' ';
                name += argv[++i];
            }
            set_name(std::move(name));
            break;
        }
        case 'p': {
            load_comm_driver();
            check_number(arg);
            auto port = static_cast<uint16_t>(to_int32(arg + 2));
            comm.hregister(port, &this_run.comm_handle, 0, 0);
            this_run.remote = 1;
            // The board handed over no line: the game ends at its first
            // byte as for a lost carrier, and the sysop learns why.
            if (const char* why = descriptor_problem(port))
                report_to_sysop("%s: %u is no open descriptor (%s); the caller's line counts as lost",
                                arg, static_cast<unsigned>(port), why);
            break;
        }
        case 'r':
            check_number(arg);
            // Minutes to seconds in 32 bits, as the board's count is kept.
            this_run.time_limit =
                static_cast<int32_t>(static_cast<uint32_t>(to_int32(arg + 2)) * 60u);
            break;
        default:
            fatal_exit(kExitBadCommandLine);
        }
    }
}

void trim_name(char* name) {
    std::size_t n = std::strlen(name);
    while (n > 1 && (name[n - 1] == ' ' || name[n - 1] == '\n')) name[--n] = 0;
}
