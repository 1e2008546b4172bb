#include "run/run_state.h"

GameState game;
Board board;
