// Bytes sent and time taken to build a full game screen, a plain move and a
// push. The bytes are counted at the local copy, which sees every byte the
// caller is sent.
//
//   screen_bench [level]   reads screens/screen.<level> from the source tree
//                          when it is there, else uses a built-in level
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>

#include "game/moves.h"
#include "highscore/highscore.h"
#include "platform/console.h"
#include "puzzle/board.h"
#include "puzzle/level.h"
#include "puzzle/rules.h"
#include "run/run_state.h"
#include "platform/clock.h"
#include "screens/game_screen.h"
#include "terminal/output.h"

namespace {

std::size_t sent = 0;
void count_byte(uint8_t) { ++sent; }

// A level of typical size: 6 boxes in a 19 x 11 warehouse, the worker beside a box.
const char* const kBuiltIn[] = {
    "    #####",           "    #   #",           "    #$  #",           "  ###  $##",
    "  #  $ $ #",          "### # ## #   ######", "#   # ## #####  ..#", "# $  $@         ..#",
    "##### ### # ##  ..#", "    #     #########", "    #######",
};

void built_in_level() {
    board = Board{};
    read_level_rows(std::vector<std::string>(std::begin(kBuiltIn), std::end(kBuiltIn)), board);
}

// The first direction whose move is plain (push == false) or a push.
int16_t find_move(bool push) {
    for (int16_t d = 1; d <= 4; ++d) {
        Board copy = board;
        MoveOutcome m = apply_move(copy, d);
        if (m.result != kBlocked && m.pushed == push) return d;
    }
    return 0;
}

void measure(const char* what, const Board& start, const std::function<void()>& action) {
    const int rounds = 20000;
    board = start;
    sent = 0;
    reset_output_state();
    action();
    std::size_t bytes = sent;
    auto t0 = std::chrono::steady_clock::now();
    for (int k = 0; k < rounds; ++k) {
        board = start;
        reset_output_state();
        action();
    }
    auto t1 = std::chrono::steady_clock::now();
    double ns = std::chrono::duration<double, std::nano>(t1 - t0).count() / rounds;
    std::printf("%-28s %6zu bytes  %9.0f ns  (%.2f s at 2400 bit/s)\n", what, bytes, ns,
                static_cast<double>(bytes) * 10 / 2400);
}

}  // namespace

int main(int argc, char** argv) {
    int level = argc > 1 ? std::atoi(argv[1]) : 10;
    std::snprintf(this_run.player_name, sizeof this_run.player_name, "Hans");
    std::snprintf(highscores.leader_name, sizeof highscores.leader_name, "Anna");
    highscores.leader_level = 12;
    highscores.leader_steps = 3456;
    this_run.steps = 789;
    this_run.time_limit = 3600;
    this_run.start_time = 1000000;
    set_clock([] { return uint32_t{1000000}; });
    console_sink = count_byte;

    const char* source = "built-in level";
    char name[64];
    bool loaded = chdir(KISTRON_BUILD_DIR) == 0 && load_level(static_cast<int16_t>(level), board);
    if (loaded) {
        std::snprintf(name, sizeof name, "screens/screen.%d", level);
        source = name;
    } else {
        built_in_level();
    }
    set_board_origin();
    if (!find_move(true) && !loaded) {
        std::printf("built-in level lacks a push\n");
        return 1;
    }
    if (!find_move(true)) {
        std::printf("%s has no push from the start; using the built-in level\n", source);
        built_in_level();
        set_board_origin();
        source = "built-in level";
    }
    std::printf("level: %s, board origin (%d, %d)\n", source, board_origin_x, board_origin_y);
    Board start = board;
    int16_t plain = find_move(false), push = find_move(true);
    measure("full game screen", start, [] { draw_game_screen(); });
    if (plain)
        measure("plain move", start, [plain] { (void)try_move(plain); });
    else
        std::printf("plain move: none from the start\n");
    measure("push", start, [push] { (void)try_move(push); });
    return 0;
}
