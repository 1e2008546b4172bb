#include "run_length.h"

#include <algorithm>
#include <cctype>
#include <vector>

namespace {

bool is_move(char c) { return std::string_view("lurdLURD").find(c) != std::string_view::npos; }

}  // namespace

bool is_packed_move_char(char c) {
    return is_move(c) || std::isdigit(static_cast<unsigned char>(c)) || c == '(' || c == ')' ||
           std::isspace(static_cast<unsigned char>(c));
}

std::string unpack_moves(std::string_view text, std::string& moves) {
    moves.clear();
    // Each open group: where its moves begin in `moves`, and its count.
    struct Group {
        size_t begin;
        size_t count;
    };
    std::vector<Group> open;
    size_t count = 0;
    bool counted = false;
    auto too_long = [] {
        return "the solution unpacks to more than " + std::to_string(kMaxUnpackedMoves) + " moves";
    };
    for (char c : text) {
        if (std::isspace(static_cast<unsigned char>(c))) continue;
        if (std::isdigit(static_cast<unsigned char>(c))) {
            // Capped well above any sound count, so the sum cannot overflow.
            count = std::min<size_t>(count * 10 + size_t(c - '0'), kMaxUnpackedMoves + 1);
            counted = true;
            continue;
        }
        bool had_count = counted;
        size_t times = counted ? count : 1;
        if (counted && times == 0) return "the solution holds a count of 0";
        counted = false;
        count = 0;
        if (c == '(') {
            open.push_back({moves.size(), times});
        } else if (c == ')') {
            // A count belongs before a move or a group, never before ")".
            if (had_count) return "the solution holds a count before ')'";
            if (open.empty()) return "the solution holds a ')' without its '('";
            Group g = open.back();
            open.pop_back();
            size_t length = moves.size() - g.begin;
            if (length == 0) return "the solution holds an empty group '()'";
            if (length * (g.count - 1) > kMaxUnpackedMoves - moves.size()) return too_long();
            for (size_t k = 1; k < g.count; ++k) moves.append(moves, g.begin, length);
        } else if (is_move(c)) {
            if (times > kMaxUnpackedMoves - moves.size()) return too_long();
            moves.append(times, c);
        } else {
            return std::string("the solution holds '") + c + "', which is no move";
        }
    }
    if (counted) return "the solution ends in a count without its move";
    if (!open.empty()) return "the solution holds a '(' without its ')'";
    return "";
}
