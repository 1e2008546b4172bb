#include "run/run_state.h"

GameState this_run;
Board board;
