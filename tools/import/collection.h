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
    std::vector<std::string> comments;  // the first 200 lines
    int comments_cut = 0;               // lines of comment left out
    std::vector<std::string> rows;      // the board rows as they stand in the file, 64 at most
    int rows_cut = 0;                   // rows left out: the board is far too big
    std::string solution;           // LURD, empty when the file gives none
};

struct Collection {
    std::string title;                // the header's Title:, else empty
    std::string author;               // the header's Author:, else empty
    std::vector<std::string> header;  // the header's lines as they stand, the first 200
    int header_cut = 0;               // header lines left out
    int skipped = 0;  // levels before the first one wanted: counted, not kept
    std::vector<SourceLevel> levels;
};

// Splits the text of a collection file into its header and levels. Lines may
// end in LF or CR LF; a byte 26 ends the text, a leading UTF-8 mark is dropped.
// Only the levels from `first_wanted` to `last_wanted` (0: to the end) are
// kept, and reading stops where the board after the last one begins, so a
// huge file costs no more than the levels taken.
Collection parse_collection(const std::string& text, int first_wanted = 1, int last_wanted = 0);

// Solutions from a file beside the collection, matched to `collection`'s
// levels: the file may be a copy of the collection with solutions (matched
// by board), blocks of a title or number line with a Solution: tag or bare
// LURD lines (matched by title, then by number), blocks of LURD lines alone
// (each the level after the block before, the first one level
// `first_number`), or lines "<number> <LURD>". The moves may be run-length
// packed. Fills `solution` of the matched levels that have none and returns
// how many it filled.
int attach_solutions(Collection& collection, const std::string& text, int first_number = 1);
