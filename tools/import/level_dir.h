// A new level directory, built in a staging folder beside its destination
// and renamed into place in one step, so a door never sees half a set.
#pragma once

#include <string>

#include "puzzle/board.h"

struct LevelDir {
    std::string destination;
    std::string root;     // the staging folder; its "screens" becomes the destination
    std::string screens;  // root + "/screens"
    std::string error;    // why the last step failed
};

// Makes the staging folder beside `destination` (or under the system's
// temporary folder when `beside` is false). False with `error` set on failure.
bool open_level_dir(LevelDir& dir, const std::string& destination, bool beside);

// Writes screen.<number> and reads it back with the game's own level reader. False
// when it cannot be written or the loader makes something else of it than
// `expected`; the file is then removed again and `error` says why.
bool put_level(LevelDir& dir, int number, const std::string& text, const Board& expected);

// Writes another file of the set (credits, solutions).
bool put_file(LevelDir& dir, const std::string& name, const std::string& text);

// Renames the staged set to the destination. An existing destination is
// swapped out in the same step only when `replace` is set, then removed.
bool commit_level_dir(LevelDir& dir, bool replace);

// Removes the staging folder and whatever is left in it.
void discard_level_dir(LevelDir& dir);
