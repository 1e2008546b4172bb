// One scene for the screens' tests: player Hans on level 3 with 117 steps,
// 21 minutes left on a fixed clock, a highscore list of `entries` players led
// by Anna, and a small board with boxes on and off their goals.
#pragma once

#include <functional>
#include <string>

void set_screen_scene(int entries);

// The caller's stream of what `draw` writes, from a fresh output state.
std::string drawn_stream(const std::function<void()>& draw);
