// Move lists as collections and solution files write them: LURD letters,
// each optionally after a count ("3r" for "rrr"), and counted groups in
// parentheses, nested as deep as they like ("2(dl3u)"). Spaces and line
// ends between them mean nothing.
#pragma once

#include <string>
#include <string_view>

// The longest move list unpacked; a solution of any 20 x 20 level is far
// shorter, so a longer one is a broken or hostile file.
inline constexpr size_t kMaxUnpackedMoves = size_t(1) << 20;

// Unpacks `text` into plain LURD letters in `moves`. An empty string when
// it is sound, else what is wrong with it (and `moves` is left partial).
std::string unpack_moves(std::string_view text, std::string& moves);

// Whether `c` may stand in a packed move list.
bool is_packed_move_char(char c);
