// Published box-pushing level collections in their common text forms
// (.sok, .xsb, .txt): several levels per file, each a block of board rows
// with a title line before it or tags after it (Title:, Author:, Comment:,
// Solution:), and a collection header before the first level.
#pragma once

#include <string>
#include <vector>

struct SourceLevel {
    int position = 0;  // 1-based place in the collection
    int line = 0;      // line of the first board row in the file
    std::string title;
    std::string author;
    std::vector<std::string> comments;
    std::vector<std::string> rows;  // the board rows as they stand in the file
    std::string solution;           // LURD, empty when the file gives none
};

struct Collection {
    std::string title;                // the header's Title:, else empty
    std::string author;               // the header's Author:, else empty
    std::vector<std::string> header;  // every header line as it stands
    std::vector<SourceLevel> levels;
};

// Splits the text of a collection file into its header and levels. Lines may
// end in LF or CR LF; a byte 26 ends the text, a leading UTF-8 mark is dropped.
Collection parse_collection(const std::string& text);

// Solutions from a file beside the collection, matched to `collection`'s
// levels: the file may be a copy of the collection with solutions (matched
// by board, then by position), blocks of a title or number line with a
// Solution: tag or bare LURD lines (matched by title, then by number), or
// lines "<number> <LURD>". Fills `solution` of the matched levels and
// returns how many it filled.
int attach_solutions(Collection& collection, const std::string& text);
