// Solutions shipped beside a collection: one file, or a folder of files (one
// a level, or several each), read within the input bounds and matched to the
// collection's levels.
#pragma once

#include <string>

#include "collection.h"
#include "input_file.h"

struct SolutionsRead {
    InputRead result = InputRead::read;  // of the first file that failed
    std::string fault;                   // "path: cause" when one failed
    int given = 0;                       // levels that got a solution
};

// Attaches the solutions in `path` to the levels of `collection` that have
// none (see attach_solutions). Of a folder only the regular files are read,
// in the order of their names; a file without a title line for its level
// is the level its name numbers ("level07.sln"). Stops at the first file
// that cannot be read.
SolutionsRead read_solutions(const std::string& path, Collection& collection);
