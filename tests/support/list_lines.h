// The highscore list's lines as the tests check them: whole lines only.
#pragma once

#include <string>
#include <vector>

struct ListLine {
    std::string name;  // as the file holds it, escapes and all
    long level, steps;
};

// The lines of a list, or false if any line is not a whole "name,n,n\r\n".
bool split_list(const std::string& bytes, std::vector<ListLine>* lines);
