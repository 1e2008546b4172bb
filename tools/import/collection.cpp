#include "collection.h"

#include <algorithm>
#include <cctype>
#include <string_view>

#include "level_check.h"
#include "run_length.h"

namespace {

constexpr char kCtrlZ = 26;

std::string_view trim(std::string_view s) {
    while (!s.empty() && std::isspace(static_cast<unsigned char>(s.front()))) s.remove_prefix(1);
    while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back()))) s.remove_suffix(1);
    return s;
}

std::string lower(std::string_view s) {
    std::string out(s);
    for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

// Views into the text, which outlives them: a copy per line would cost more
// than the file itself.
std::vector<std::string_view> split_lines(const std::string& text) {
    std::string_view all(text);
    if (all.substr(0, 3) == "\xEF\xBB\xBF") all.remove_prefix(3);
    all = all.substr(0, all.find(kCtrlZ));
    std::vector<std::string_view> lines;
    while (!all.empty()) {
        size_t end = all.find('\n');
        std::string_view line = all.substr(0, end);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        lines.emplace_back(line);
        if (end == std::string_view::npos) break;
        all.remove_prefix(end + 1);
    }
    return lines;
}

bool is_blank(std::string_view line) { return trim(line).empty(); }

// A board row holds nothing but cell characters and at least one wall, so a
// title such as "--- 12 ---" or "..." never passes for one.
bool is_board_row(std::string_view line) {
    while (!line.empty() && std::isspace(static_cast<unsigned char>(line.back())))
        line.remove_suffix(1);
    if (line.find('#') == std::string_view::npos) return false;
    return line.find_first_not_of("#@+$*.-_ ") == std::string_view::npos;
}

// A line of moves, run-length packed or not ("ll6dl3d", "urrd2(dlurul)").
bool is_lurd_row(std::string_view line) {
    line = trim(line);
    if (line.find_first_of("lurdLURD") == std::string_view::npos) return false;
    return std::all_of(line.begin(), line.end(), is_packed_move_char);
}

// A "Key: value" line of the tags the formats define; `key` comes back in
// lower case ("solution" for every "Solution ...:" variant).
bool read_tag(std::string_view line, std::string& key, std::string& value) {
    std::string_view t = trim(line);
    size_t colon = t.find(':');
    if (colon == std::string_view::npos) return false;
    std::string k = lower(trim(t.substr(0, colon)));
    if (k.rfind("solution", 0) == 0) k = "solution";
    if (k != "title" && k != "author" && k != "comment" && k != "comment-end" &&
        k != "comment_end" && k != "solution")
        return false;
    key = k;
    value = std::string(trim(t.substr(colon + 1)));
    return true;
}

bool is_comment_end(std::string_view line) {
    std::string key, value;
    return read_tag(line, key, value) && (key == "comment-end" || key == "comment_end");
}

// A title line as written before or after a board: "; 12", "Level 12".
std::string title_text(std::string_view line) {
    line = trim(line);
    while (!line.empty() && line.front() == ';') line.remove_prefix(1);
    return std::string(trim(line));
}

std::string lurd_letters(std::string_view line) {
    std::string out;
    for (char c : line)
        if (!std::isspace(static_cast<unsigned char>(c))) out += c;
    return out;
}

// "Solution" alone on its line, as solvers write their solution files,
// with the moves on the lines below it.
bool is_bare_solution(std::string_view line) { return lower(trim(line)) == "solution"; }

// One of the figures a solver writes below its moves ("Solver time:
// 00:00:01"): a few words and a colon.
bool is_figure_line(std::string_view line) {
    std::string_view t = trim(line);
    size_t colon = t.find(':');
    if (colon == 0 || colon == std::string_view::npos) return false;
    std::string_view words = t.substr(0, colon);
    if (std::count(words.begin(), words.end(), ' ') > 2) return false;
    return std::all_of(words.begin(), words.end(), [](char c) {
        return std::isalpha(static_cast<unsigned char>(c)) || c == ' ' || c == '-' || c == '_';
    });
}

// Where a solver's solution block that begins at line `i` ends: the
// "Solution" line, its moves, and the figures below them (after a blank line
// or not). `i` itself when none begins there.
size_t solution_block_end(const std::vector<std::string_view>& lines, size_t i) {
    if (!is_bare_solution(lines[i]) || i + 1 >= lines.size() || !is_lurd_row(lines[i + 1])) return i;
    size_t end = i + 1;
    while (end < lines.size() && is_lurd_row(lines[end])) ++end;
    size_t figures = end;
    while (figures < lines.size() && is_blank(lines[figures])) ++figures;
    if (figures == lines.size() || !is_figure_line(lines[figures])) return end;
    while (figures < lines.size() && is_figure_line(lines[figures])) ++figures;
    return figures;
}

// Whether the file writes a level's title above its board with a blank
// line between ("Level 12", blank, board): then text standing apart from
// both boards around it belongs to the board below. That is the case when
// text stands apart above the first board, none follows the last one, and
// no "Title:" tag names the levels; otherwise such text is read as the
// title or comment of the board above.
bool titles_stand_apart_above(const std::vector<std::string_view>& lines) {
    size_t first = lines.size(), last = lines.size();
    for (size_t i = 0; i < lines.size(); ++i) {
        std::string key, value;
        if (read_tag(lines[i], key, value) && key == "title") return false;
        if (is_board_row(lines[i])) {
            if (first == lines.size()) first = i;
            last = i;
        }
    }
    if (first == lines.size() || first == 0 || !is_blank(lines[first - 1])) return false;
    size_t above = first - 1;
    while (above > 0 && is_blank(lines[above])) --above;
    std::string key, value;
    if (is_blank(lines[above]) || read_tag(lines[above], key, value)) return false;
    for (size_t i = last + 1; i < lines.size(); ++i) {
        if (size_t end = solution_block_end(lines, i); end != i) {
            i = end - 1;
            continue;
        }
        if (!is_blank(lines[i]) && !read_tag(lines[i], key, value)) return false;
    }
    return true;
}

// What a level or the header keeps of the collection's text: no real one
// has more, and a file of nothing but such lines must cost no more than its
// size. A board has 20 rows at most, so one with more is refused anyway.
constexpr size_t kKeptLines = 200;
constexpr size_t kKeptRows = 64;

void keep_line(std::vector<std::string>& kept, std::string_view line, int& cut) {
    if (kept.size() < kKeptLines)
        kept.emplace_back(line);
    else
        ++cut;
}

struct Parser {
    const std::vector<std::string_view>& lines;
    Collection c;
    std::vector<std::string> pending;  // text lines not yet given to a level
    int pending_cut = 0;               // lines left out of it (of those before its last)
    bool in_board = false;
    bool titles_above = titles_stand_apart_above(lines);
    bool pending_apart = false;  // pending began after a blank line
    size_t pending_header = 0;   // where pending began in the header
    int first_kept = 1;          // levels before this one are counted, not kept
    int stop_after = 0;          // the last level wanted; 0: all

    SourceLevel* current() { return c.levels.empty() ? nullptr : &c.levels.back(); }

    // Pending keeps its first lines and its latest, the title line.
    void hold(std::string_view line) {
        if (pending.size() < kKeptLines) {
            pending.emplace_back(line);
            return;
        }
        pending.back() = std::string(line);
        ++pending_cut;
    }

    void drop_pending() {
        pending.clear();
        pending_cut = 0;
    }

    // Text after a board: the first line names the level when nothing else
    // has ("; 12" below the board), the rest are its comments.
    void flush_pending() {
        SourceLevel* level = current();
        if (level) {
            for (const std::string& line : pending) {
                if (level->title.empty())
                    level->title = title_text(line);
                else
                    keep_line(level->comments, line, level->comments_cut);
            }
            level->comments_cut += pending_cut;
        }
        drop_pending();
    }

    void start_level(int line_number) {
        // Text right above the board is its title line, the last one nearest.
        SourceLevel level;
        level.position = c.skipped + static_cast<int>(c.levels.size()) + 1;
        level.line = line_number;
        if (!pending.empty()) {
            level.title = title_text(pending.back());
            level.comments.assign(pending.begin(), pending.end() - 1);
            level.comments_cut = pending_cut;
            if (c.levels.empty() && c.skipped == 0) c.header.resize(pending_header);
        }
        drop_pending();
        pending_apart = false;
        let_go_unwanted();
        c.levels.push_back(level);
    }

    // A level before the first one wanted has had all that belongs to it
    // once the next one begins; only its count is kept.
    void let_go_unwanted() {
        if (!c.levels.empty() && c.levels.back().position < first_kept) {
            c.levels.pop_back();
            ++c.skipped;
        }
    }

    // Reads a tag starting at line i; returns the last line it used.
    size_t take_tag(size_t i, const std::string& key, const std::string& value) {
        std::vector<std::string> comment;
        int comment_cut = 0;
        std::string solution;
        size_t last = i;
        if (key == "comment" && value.empty()) {
            size_t end = i + 1;
            while (end < lines.size() && !is_comment_end(lines[end])) ++end;
            // Without its end marker a "Comment:" line is an empty comment.
            if (end < lines.size()) {
                for (size_t j = i + 1; j < end; ++j) keep_line(comment, lines[j], comment_cut);
                last = end;
            }
        } else if (key == "comment") {
            comment.push_back(value);
        } else if (key == "solution") {
            solution = lurd_letters(value);
            while (last + 1 < lines.size() && is_lurd_row(lines[last + 1]))
                solution += lurd_letters(lines[++last]);
        }

        SourceLevel* level = current();
        if (!level) {
            // Text above a tag is header text, not the first level's title.
            drop_pending();
            if (key == "title") c.title = value;
            if (key == "author") c.author = value;
            for (size_t j = i; j <= last; ++j) keep_line(c.header, lines[j], c.header_cut);
            return last;
        }
        flush_pending();
        if (key == "title") level->title = value;
        if (key == "author") level->author = value;
        for (const std::string& line : comment) keep_line(level->comments, line, level->comments_cut);
        level->comments_cut += comment_cut;
        if (key == "solution" && level->solution.empty()) level->solution = solution;
        return last;
    }

    void run() {
        for (size_t i = 0; i < lines.size(); ++i) {
            std::string_view line = lines[i];
            std::string key, value;
            if (is_board_row(line)) {
                if (!in_board && stop_after &&
                    c.skipped + static_cast<int>(c.levels.size()) == stop_after) {
                    // The text waiting belongs to the board that begins here.
                    drop_pending();
                    break;
                }
                if (!in_board) start_level(static_cast<int>(i) + 1);
                SourceLevel& level = c.levels.back();
                if (level.rows.size() < kKeptRows)
                    level.rows.emplace_back(line);
                else
                    ++level.rows_cut;
                in_board = true;
                continue;
            }
            in_board = false;
            if (is_blank(line)) {
                // Text standing apart waits for the board below it.
                if (!(titles_above && pending_apart)) flush_pending();
                if (!current()) keep_line(c.header, line, c.header_cut);
            } else if (read_tag(line, key, value)) {
                i = take_tag(i, key, value);
            } else if (size_t end = solution_block_end(lines, i); end != i) {
                // The solver's figures below the moves are none of the level's text.
                take_tag(i, "solution", "");
                i = end - 1;
            } else {
                bool new_block = i > 0 && is_blank(lines[i - 1]);
                // Above the first board only the last block is a title;
                // the blocks before it stay the collection's header.
                if (pending.empty() || (titles_above && new_block && !current())) {
                    drop_pending();
                    pending_apart = new_block || !current();
                    pending_header = c.header.size();
                }
                hold(line);
                if (!current()) keep_line(c.header, line, c.header_cut);
            }
        }
        flush_pending();
        let_go_unwanted();
        while (!c.header.empty() && is_blank(c.header.back())) c.header.pop_back();
        while (!c.header.empty() && is_blank(c.header.front())) c.header.erase(c.header.begin());
    }
};

SourceLevel* level_named(Collection& c, const std::string& key) {
    for (SourceLevel& level : c.levels)
        if (!level.title.empty() && lower(level.title) == lower(key)) return &level;
    std::string_view k = trim(key);
    if (lower(k.substr(0, 5)) == "level") k = trim(k.substr(5));
    if (k.empty() || k.find_first_not_of("0123456789") != std::string_view::npos) return nullptr;
    if (k.size() > 6) return nullptr;
    size_t n = std::stoul(std::string(k));
    auto skipped = static_cast<size_t>(c.skipped);
    if (n <= skipped || n - skipped > c.levels.size()) return nullptr;
    return &c.levels[n - skipped - 1];
}

int give(SourceLevel* level, const std::string& solution) {
    if (!level || solution.empty() || !level->solution.empty()) return 0;
    level->solution = solution;
    return 1;
}

// A "Moves: 97" or "Date: ..." line inside a solution block: one word and
// a colon, no tag this reader knows.
bool is_note_line(std::string_view line) {
    std::string_view t = trim(line);
    size_t colon = t.find(':');
    if (colon == 0 || colon == std::string_view::npos) return false;
    std::string_view word = t.substr(0, colon);
    return std::all_of(word.begin(), word.end(), [](char c) {
        return std::isalpha(static_cast<unsigned char>(c)) || c == '-' || c == '_';
    });
}

// Blocks of a name line and LURD, or "<number> <LURD>" lines. A block
// without a name is the level after the one before it (the first one is
// level `first_number`), so a file of bare solutions in collection order,
// or one level's file, needs no names.
int attach_named(Collection& c, const std::vector<std::string_view>& lines, int first_number) {
    int given = 0;
    int last_number = first_number - 1;
    std::string key, solution;
    auto finish = [&] {
        SourceLevel* level = nullptr;
        if (!key.empty()) {
            level = level_named(c, key);
            // A name that is no level of the range still counts its place.
            std::string_view k = trim(key);
            if (lower(k.substr(0, 5)) == "level") k = trim(k.substr(5));
            if (!level && !k.empty() && k.size() <= 6 &&
                k.find_first_not_of("0123456789") == std::string_view::npos)
                last_number = std::stoi(std::string(k));
        } else if (!solution.empty()) {
            level = level_named(c, std::to_string(last_number + 1));
            ++last_number;
        }
        if (level) last_number = level->position;
        given += give(level, solution);
        key.clear();
        solution.clear();
    };
    for (std::string_view line : lines) {
        std::string tag, value;
        std::string_view t = trim(line);
        size_t space = t.find_first_of(" \t");
        if (is_blank(line)) {
            // A name with no moves yet waits for them past the blank line.
            if (key.empty() || !solution.empty()) finish();
        } else if (read_tag(line, tag, value)) {
            if (tag == "solution") solution += lurd_letters(value);
            if (tag == "title" && key.empty()) key = value;
        } else if ((!key.empty() || !solution.empty()) && is_lurd_row(line)) {
            solution += lurd_letters(line);
        } else if (space != std::string_view::npos && is_lurd_row(t.substr(space)) &&
                   t.substr(0, space).find_first_not_of("0123456789") == std::string_view::npos) {
            finish();
            key = std::string(t.substr(0, space));
            solution = lurd_letters(t.substr(space));
            finish();
        } else if (is_lurd_row(line)) {
            solution = lurd_letters(line);  // a block without a name
        } else if (is_bare_solution(line)) {
            // The moves follow on the lines below.
        } else if (!key.empty() && solution.empty() && is_note_line(line)) {
            // The block's figures or date, between its name and its moves.
        } else {
            if (!key.empty() || !solution.empty()) finish();
            key = title_text(line);
        }
    }
    finish();
    return given;
}

}  // namespace

Collection parse_collection(const std::string& text, int first_wanted, int last_wanted) {
    std::vector<std::string_view> lines = split_lines(text);
    Parser parser{lines, {}, {}, false};
    parser.first_kept = first_wanted;
    parser.stop_after = last_wanted;
    parser.run();
    return parser.c;
}

int attach_solutions(Collection& collection, const std::string& text, int first_number) {
    Collection beside = parse_collection(text);
    if (beside.levels.empty()) return attach_named(collection, split_lines(text), first_number);
    int given = 0;
    for (const SourceLevel& from : beside.levels) {
        std::vector<std::string> rows = trim_rows(from.rows);
        for (SourceLevel& level : collection.levels) {
            if (level.solution.empty() && trim_rows(level.rows) == rows) {
                given += give(&level, from.solution);
                break;
            }
        }
    }
    return given;
}
