// The level the benchmarks that only walk play: an open room with the worker
// in its corner. And where the game screen's step counter stands: its new
// count completes a move's answer.
#pragma once

inline constexpr const char* kOpenRoom =
    "##########\n"
    "#@       #\n"
    "#        #\n"
    "##########\n";

inline constexpr const char* kStepsAt = "\x1b[08;66H";
