#include "main/command_line.h"

#include <cstring>

#include "comm/comm.h"
#include "game/game_state.h"
#include "main/fatal.h"

namespace {

constexpr std::size_t kNameMax = sizeof game.player_name - 1;

// Appends to the name, cutting it at the 99 characters the field holds.
void append_name(const char* text) {
    std::size_t n = std::strlen(game.player_name);
    while (*text && n < kNameMax) game.player_name[n++] = *text++;
    game.player_name[n] = 0;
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
        case 'n':
            game.player_name[0] = 0;
            append_name(arg + 2);
            while (i + 1 < argc && argv[i + 1][0] != '-') {
                if (game.player_name[0]) append_name(" ");
                append_name(argv[++i]);
            }
            break;
        case 'p': {
            load_comm_driver();
            auto port = static_cast<uint16_t>(to_int32(arg + 2));
            comm.hregister(port, &game.comm_handle, 0, 0);
            game.remote = 1;
            break;
        }
        case 'r':
            // Minutes to seconds in 32 bits, as the board's count is kept.
            game.time_limit =
                static_cast<int32_t>(static_cast<uint32_t>(to_int32(arg + 2)) * 60u);
            break;
        default:
            fatal_exit(3);
        }
    }
}

void trim_name(char* name) {
    std::size_t n = std::strlen(name);
    while (n > 1 && (name[n - 1] == ' ' || name[n - 1] == '\n')) name[--n] = 0;
}
