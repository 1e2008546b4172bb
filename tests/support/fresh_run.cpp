#include "support/fresh_run.h"

#include <cstdio>
#include <cstring>

#include "highscore/highscore.h"
#include "run/run_state.h"

void set_player(const std::string& name) {
    std::memset(game.player_name, 0, sizeof game.player_name);
    std::snprintf(game.player_name, sizeof game.player_name, "%s", name.c_str());
}

void start_fresh_run(const std::string& player) {
    game = GameState{};
    highscores = HighscoreTable{};
    reset_highscore_store();
    set_player(player);
}
