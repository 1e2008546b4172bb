// A file that stands on floor 1 beside the puzzle and calls the game two
// floors up: its library must not link (the test LayersUpwardCallFailsToLink).
#include "game/game.h"

int start_from_below() { return run_game(); }
