#include "support/fresh_run.h"

#include <cstdio>
#include <cstring>

#include "highscore/highscore.h"
#include "run/run_state.h"

void set_player(const std::string& name) {
    std::memset(this_run.player_name, 0, sizeof this_run.player_name);
    std::snprintf(this_run.player_name, sizeof this_run.player_name, "%s", name.c_str());
}

void start_fresh_run(const std::string& player) {
    this_run = GameState{};
    highscores = HighscoreTable{};
    reset_highscore_store();
    set_player(player);
}
