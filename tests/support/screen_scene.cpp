#include "support/screen_scene.h"

#include <cstdio>

#include "highscore/highscore.h"
#include "run/run_state.h"
#include "platform/clock.h"
#include "screens/game_screen.h"
#include "support/board_fixture.h"
#include "support/capture.h"

namespace {

uint32_t fixed_clock() { return 1000000 + 25 * 60; }

}  // namespace

void set_screen_scene(int entries) {
    std::snprintf(this_run.player_name, sizeof this_run.player_name, "Hans");
    this_run.level = 3;
    this_run.steps = 117;
    this_run.start_time = 1000000;
    this_run.time_limit = 45 * 60;
    set_clock(fixed_clock);
    highscores = HighscoreTable{};
    highscores.count = static_cast<int16_t>(entries);
    highscores.player_index = -1;
    const char* names[] = {"Anna", "Bert", "Carla", "Dieter", "Emma",   "Fritz", "Greta",
                           "Hans", "Ida",  "Jonas", "Karin",  "Ludwig", "Mia",   "Norbert"};
    for (int k = 0; k < entries; ++k) {
        HighscoreEntry& e = highscores.entries[k];
        std::snprintf(e.name, sizeof e.name, "%s", names[k]);
        e.level = static_cast<int16_t>(30 - 2 * k);
        e.steps = 4000 - 150 * k;
    }
    std::snprintf(highscores.leader_name, sizeof highscores.leader_name, "Anna");
    highscores.leader_level = 31;
    highscores.leader_steps = 4000;
    set_board({
        "  #####",
        "###   #",
        "#.@$  #",
        "### $.#",
        "#.##$ #",
        "# # . ##",
        "#$ *$$.#",
        "#   .  #",
        "########",
    });
    set_board_origin();
}

std::string drawn_stream(const std::function<void()>& draw) {
    start_capture();
    draw();
    return take_captured();
}
