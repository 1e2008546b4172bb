// kistron-import: turns a published box-pushing level collection into a
// level directory for the game. Every level is checked and proven solvable
// before it is written; the set, its credits and its solutions appear in the
// destination all at once.
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "collection.h"
#include "platform/file_ops.h"
#include "input_file.h"
#include "level_check.h"
#include "level_dir.h"
#include "solution_files.h"
#include "common/shown_text.h"
#include "common/tool_cli.h"

const ToolCli tool_cli = {
    "kistron-import",
    "[--levels FIRST-LAST] [--count N] [--solutions PATH] [--time-cap SECONDS] [--memory MB] "
    "[--force] [--dry-run] "
    "COLLECTION DIRECTORY",
    "\n"
    "Turns a box-pushing level collection (.sok, .xsb, .txt) into a level\n"
    "directory for the game: screen.1 ... screen.N, credits.txt, solutions.txt.\n"
    "\n",
    "\n"
    "A level is written only when it fits 20 x 20, has one worker, as many boxes\n"
    "as goals, everything inside its walls, and its solution replays through the\n"
    "game's move rules (or the solver finds one within the time cap). Levels that\n"
    "fail are named on standard error with the reason and left out; the levels\n"
    "written are numbered from 1, and the table says which of the collection's\n"
    "levels each one is. Solutions may be run-length packed (\"3r2(dl)\").\n"
    "Exit codes: 0 written, 64 usage, 65 no levels, none of the range passed, or a\n"
    "file over 16 MB or 4,000,000 lines, 66 an input cannot be read, 73 DIRECTORY\n"
    "exists without --force or the set cannot be written.\n",
};

namespace {

// The game plays screen.1 to screen.50; a missing one of them stops it.
constexpr int kMaxLevels = 50;
// The most levels parsed and kept at once (a few MB of them).
constexpr int kMostInWindow = 16384;

struct Options {
    int first = 1, last = 0;  // last 0: as far as the collection goes
    int count = kMaxLevels;   // levels to write
    std::string solutions;
    double time_cap = 10.0;
    long memory_mb = 2048;
    bool force = false, dry_run = false;
    std::string collection, directory;
};

bool read_number(const std::string& s, long& value) {
    if (s.empty() || s.find_first_not_of("0123456789") != std::string::npos || s.size() > 6)
        return false;
    value = std::strtol(s.c_str(), nullptr, 10);
    return true;
}

Options read_options(int argc, char** argv) {
    Options o;
    auto levels = [&](const std::string& v) {
        size_t dash = v.find('-');
        long first = 0, last = 0;
        bool ok = read_number(v.substr(0, dash), first) &&
                  (dash == std::string::npos ? (last = first, true)
                                             : read_number(v.substr(dash + 1), last));
        if (!ok || first < 1 || last < first) usage_error("--levels takes FIRST-LAST, e.g. 1-50");
        o.first = static_cast<int>(first);
        o.last = static_cast<int>(last);
    };
    auto time_cap = [&](const std::string& v) {
        char* end = nullptr;
        o.time_cap = std::strtod(v.c_str(), &end);
        if (v.empty() || *end || !(o.time_cap > 0) || o.time_cap > 86400)
            usage_error("--time-cap takes seconds, more than 0");
    };
    std::vector<std::string> files = read_arguments(
        argc, argv,
        {{"--levels", 0, "FIRST-LAST",
          "the collection's levels to look at (default: all);\n"
          "FIRST alone takes one",
          levels},
         {"--count", 0, "N",
          "levels to write, 1 to 50 (default 50): the first N\n"
          "of the range that pass",
          [&](const char* v) {
              o.count = static_cast<int>(number_argument("--count", v, 1, kMaxLevels));
          }},
         {"--solutions", 0, "PATH",
          "solutions beside the collection, a file or a folder\n"
          "of files, one a level or several (default: the\n"
          "collection's name with .sln, when it exists)",
          [&](const char* v) { o.solutions = v; }},
         {"--time-cap", 0, "SECONDS",
          "time the solver gets for a level without a\n"
          "solution (default 10)",
          time_cap},
         {"--memory", 0, "MB",
          "memory the solver's tables may take (default 2048);\n"
          "a level that needs more is left out as unproven",
          [&](const char* v) { o.memory_mb = number_argument("--memory", v, 16, 1 << 20); }},
         {"--force", 0, nullptr, "replace DIRECTORY when it exists",
          [&](const char*) { o.force = true; }},
         {"--dry-run", 0, nullptr, "check and prove the levels, write nothing",
          [&](const char*) { o.dry_run = true; }}});
    if (files.size() != 2) usage_error("give the collection file and the new directory");
    o.collection = files[0];
    o.directory = files[1];
    while (o.directory.size() > 1 && o.directory.back() == '/') o.directory.pop_back();
    return o;
}

// Reads a collection or solutions file, or ends with its path and cause.
std::string read_or_fail(const std::string& path) {
    std::string text, fault;
    InputRead result = read_input_file(path, text, fault);
    if (result == InputRead::too_large) fail(kExitData, path + ": " + fault);
    if (result != InputRead::read) fail(kExitNoInput, path + ": " + fault);
    return text;
}

std::string base_name(const std::string& path) {
    size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// "classic.sok" -> "classic.sln", beside the collection.
std::string beside_solutions(const std::string& path) {
    size_t slash = path.find_last_of('/');
    size_t dot = path.find_last_of('.');
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) dot = path.size();
    return path.substr(0, dot) + ".sln";
}

struct Written {
    int number = 0;
    SourceLevel source;  // a copy: the window of levels it came from goes
    CheckedLevel level;
    Proof proof;
};

std::string shown_title(const SourceLevel& s) {
    return s.title.empty() ? "level " + std::to_string(s.position) : s.title;
}

std::string more_lines(int cut) {
    return cut ? "    (" + std::to_string(cut) + " more line" + (cut == 1 ? "" : "s") + " left out)\n"
               : "";
}

// Everything in credits.txt that came from the collection is shown to
// callers, so no control byte of it gets through.
std::string credits_text(const Options& o, const Collection& c, const std::vector<Written>& set) {
    auto shown = [](const std::string& text) { return text_for_callers(text); };
    std::string t;
    t += "Levels taken from " + shown(base_name(o.collection));
    if (!c.title.empty()) t += ", the collection \"" + shown(c.title) + "\"";
    if (!c.author.empty()) t += " by " + shown(c.author);
    t += ".\n";
    if (!c.header.empty()) {
        t += "\nFrom the collection's header:\n\n";
        for (const std::string& line : c.header) t += "    " + shown(line) + "\n";
        t += more_lines(c.header_cut);
    }
    t += "\n";
    for (const Written& w : set) {
        const SourceLevel& s = w.source;
        std::string author = s.author.empty() ? c.author : s.author;
        t += "screen." + std::to_string(w.number) + ": \"" + shown(shown_title(s)) + "\"";
        if (!author.empty()) t += " by " + shown(author);
        t += " (level " + std::to_string(s.position) + " of the collection)\n";
        for (const std::string& line : s.comments) t += "    " + shown(line) + "\n";
        t += more_lines(s.comments_cut);
    }
    return t;
}

std::string solutions_text(const std::vector<Written>& set) {
    std::string t;
    for (const Written& w : set) t += std::to_string(w.number) + " " + w.proof.solution + "\n";
    return t;
}

void print_table(const std::vector<Written>& set) {
    std::printf("%5s %6s %7s %5s %6s  %-16s %s\n", "level", "source", "size", "boxes", "pushes",
                "proof", "title");
    for (const Written& w : set) {
        char size[16], proof[32];
        std::snprintf(size, sizeof size, "%dx%d", w.level.width, w.level.height);
        if (w.proof.replayed)
            std::snprintf(proof, sizeof proof, "replayed");
        else
            std::snprintf(proof, sizeof proof, "solved %.2f s", w.proof.seconds);
        std::printf("%5d %6d %7s %5d %6d  %-16s %s\n", w.number, w.source.position, size,
                    w.level.boxes, w.proof.pushes, proof, text_for_sysop(shown_title(w.source)).c_str());
    }
}

}  // namespace

int main(int argc, char** argv) {
    Options o = read_options(argc, argv);

    std::string text = read_or_fail(o.collection);
    std::string solutions_path = o.solutions;
    struct stat st;
    if (solutions_path.empty() && file_ops.stat(beside_solutions(o.collection).c_str(), &st) == 0)
        solutions_path = beside_solutions(o.collection);

    // The levels are parsed a window at a time, each twice as long as the one
    // before up to kMostInWindow, and only the window's levels are kept: a huge
    // collection costs little more than its text, however many levels fail.
    int window = 2 * o.count, given = 0;
    int window_last = 0;
    auto parse_window = [&](int from) {
        window_last = from + window - 1;
        if (o.last) window_last = std::min(o.last, window_last);
        Collection c = parse_collection(text, from, window_last);
        if (!solutions_path.empty()) {
            SolutionsRead read = read_solutions(solutions_path, c);
            if (read.result == InputRead::too_large) fail(kExitData, read.fault);
            if (read.result != InputRead::read) fail(kExitNoInput, read.fault);
            given += read.given;
        }
        window = std::min(2 * window, kMostInWindow);
        return c;
    };
    Collection collection = parse_window(o.first);
    // A window that stops short of its last level has reached the end.
    auto levels_seen = [&] { return collection.skipped + static_cast<int>(collection.levels.size()); };
    if (levels_seen() == 0) fail(kExitData, o.collection + ": no levels found");
    if (o.first > levels_seen())
        fail(kExitData, o.collection + ": the collection has only " +
                            std::to_string(levels_seen()) + " levels");
    Collection header;  // the collection's own title, author and header lines
    header.title = collection.title;
    header.author = collection.author;
    header.header = collection.header;
    header.header_cut = collection.header_cut;

    // Refuse before the long part, and again at the rename should the
    // directory appear meanwhile.
    if (!o.dry_run && !o.force && file_ops.stat(o.directory.c_str(), &st) == 0)
        fail(kExitCantCreate, o.directory + " exists; --force replaces it");

    LevelDir dir;
    if (!open_level_dir(dir, o.directory, !o.dry_run)) fail(kExitCantCreate, dir.error);

    std::vector<Written> set;
    int failed = 0, examined = o.first - 1;
    for (int p = o.first; (!o.last || p <= o.last) && static_cast<int>(set.size()) < o.count; ++p) {
        if (p > levels_seen()) {
            if (levels_seen() < window_last) break;  // the collection has ended
            collection = parse_window(p);
            if (p > levels_seen()) break;
        }
        examined = p;
        const SourceLevel& source = collection.levels[static_cast<size_t>(p - 1 - collection.skipped)];
        Written w;
        w.number = static_cast<int>(set.size()) + 1;
        w.source = source;
        w.level = check_level(source.rows);
        std::string fault = w.level.fault;
        if (source.rows_cut)
            fault = "too big: more than " + std::to_string(source.rows.size()) +
                    " rows, the game takes 20 x 20 at most";
        if (fault.empty()) {
            w.proof = source.solution.empty()
                          ? prove_by_solver(w.level.board, o.time_cap, o.memory_mb)
                          : replay_solution(w.level.board, source.solution);
            fault = w.proof.fault;
        }
        if (fault.empty() && !put_level(dir, w.number, level_text(w.level.rows), w.level.board))
            fault = dir.error;
        if (!fault.empty()) {
            std::fprintf(stderr, "kistron-import: %s: level %d \"%s\" (line %d): %s\n",
                         o.collection.c_str(), p, text_for_sysop(shown_title(source)).c_str(), source.line,
                         fault.c_str());
            ++failed;
            continue;
        }
        set.push_back(w);
    }
    if (!solutions_path.empty())
        std::fprintf(stderr, "kistron-import: %s: %d solution%s\n", solutions_path.c_str(), given,
                     given == 1 ? "" : "s");
    // The end of the range, counted (nothing kept) only when the set was
    // full before it.
    int last = examined;
    if (static_cast<int>(set.size()) == o.count) {
        int total = parse_collection(text, INT_MAX, 0).skipped;
        last = o.last ? std::min(o.last, total) : total;
    }

    print_table(set);
    if (set.empty()) {
        discard_level_dir(dir);
        fail(kExitData, o.collection + ": no level of " + std::to_string(o.first) + "-" +
                            std::to_string(examined) + " passed; nothing written");
    }
    if (!put_file(dir, "credits.txt", credits_text(o, header, set)) ||
        !put_file(dir, "solutions.txt", solutions_text(set))) {
        discard_level_dir(dir);
        fail(kExitCantCreate, dir.error);
    }
    if (o.dry_run) {
        discard_level_dir(dir);
        std::fprintf(stderr, "kistron-import: dry run, nothing written\n");
        return 0;
    }
    if (!commit_level_dir(dir, o.force)) {
        discard_level_dir(dir);
        fail(kExitCantCreate, dir.error);
    }
    std::fprintf(stderr, "kistron-import: %s: %zu level%s written, %d left out\n",
                 o.directory.c_str(), set.size(), set.size() == 1 ? "" : "s", failed);
    if (examined < last)
        std::fprintf(stderr,
                     "kistron-import: the set was full at level %d of the collection; levels "
                     "%d-%d were not looked at\n",
                     examined, examined + 1, last);
    if (set.size() < static_cast<size_t>(kMaxLevels))
        std::fprintf(stderr,
                     "kistron-import: %s holds fewer than 50 levels: after screen.%zu the game "
                     "stops with its missing-level error\n",
                     o.directory.c_str(), set.size());
    return 0;
}
