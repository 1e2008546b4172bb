// Boards for tests, written as rows of level text instead of files.
#pragma once

#include <initializer_list>
#include <string>
#include <vector>

// Replaces the game's Board with the rows given, read as read_level_rows
// reads them: "#" wall, "$" box, "." goal, "*" box on a goal, "@" worker,
// "+" worker on a goal (level files have no such code, but moves make it),
// anything else floor. The worker position comes from the "@" or "+".
void set_board(std::initializer_list<const char*> rows);
void set_board(const std::vector<std::string>& rows);

// The Board in the same notation, trailing blanks and empty rows dropped.
std::vector<std::string> board_rows();
