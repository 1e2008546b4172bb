// A collection's own solutions, against which the collection benchmark
// checks its answers: each level that ships a solution has it replayed
// through the game's move rules, and a level the solver called unsolvable
// whose solution replays is a false answer.
#pragma once

#include <string>
#include <vector>

struct Published {
    std::string title;     // as the importer reads it; "" when it has none
    bool given = false;    // the collection ships a solution for the level
    bool replays = false;  // and it solves the level
    int pushes = 0;
    std::string fault;  // why it does not replay
};

// A level as the benchmark read it: its number in its file and its rows.
struct NumberedRows {
    int number = 0;
    std::vector<std::string> rows;
};

// The published solution of each of `levels`, from the collection's text
// itself and from `solutions` (a file or a folder, in any form the importer
// reads; "" for none), matched by the level's number in the collection and
// taken only when the board there is the level's own (the title too).
// Returns "" or what
// could not be read ("path: cause").
std::string check_published(const std::string& collection_text, const std::string& solutions,
                            const std::vector<NumberedRows>& levels, std::vector<Published>& out);

// Whether the solver's answer `status` is contradicted by the solution.
bool false_unsolvable(const Published& p, const std::string& status);

// What a level's line says of its solution: "" when it has none.
std::string published_note(const Published& p, const std::string& status);
