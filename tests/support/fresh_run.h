// The run's state for in-process tests of the highscore store.
#pragma once

#include <string>

// The player of this run.
void set_player(const std::string& name);

// The run's state as a fresh process has it (tests before in the same
// process leave a table and a remembered own entry behind), with `player`.
void start_fresh_run(const std::string& player);
