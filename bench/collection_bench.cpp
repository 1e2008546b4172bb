// Runs the solver over every level of level collection files and prints, per
// level and in sum, what it proved, how long it took and the memory at its
// peak. Each level is solved in a process of its own (several at a time),
// so a level's peak memory is its own and a crash costs that level only.
//
//   collection_bench [--seconds S] [--jobs N] [--memory MB] [--optimal]
//                    [--first N] [--last N] [--baseline OUTPUT]
//                    [--solutions PATH] FILE...
//
// Under each level a line shows what each stage of the solver did (answer,
// time, expansions, memory, deadlock patterns learned, positions its
// deadlock tables found lost, corrals proven lost of those searched), so a
// technique's effect shows level by
// level; --baseline reads the output of an earlier run (another setting,
// another build) and ends with a line for each level whose answer changed.
// The solutions a collection ships (in the file, or with --solutions) are
// replayed, and a level called unsolvable that has one is flagged.
//
// A collection file holds levels in the usual text format ("#", "@", "+",
// "$", "*", ".", space, "-" or "_"), separated by blank lines or by lines of
// anything else: titles, comments, solutions.
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "common/tool_cli.h"
#include "import/input_file.h"
#include "published_solutions.h"
#include "puzzle/board.h"
#include "puzzle/level.h"
#include "solver/solver.h"

const ToolCli tool_cli = {
    "collection_bench",
    "[--seconds S] [--jobs N] [--memory MB] [--optimal] [--first N] [--last N] "
    "[--baseline OUTPUT] [--solutions PATH] FILE...",
    "Solves each level of the level collection FILEs in a process of its own and\n"
    "prints per level: result, pushes, seconds, search nodes, peak memory, and\n"
    "under it each stage's figures; per file solved at the cap, unsolvable,\n"
    "unknown for memory and for time, median and longest time, peak memory.\n"
    "A level whose solution the collection ships (in FILE, or in --solutions)\n"
    "has it replayed; one called unsolvable that has a solution is flagged.\n",
    "Writes nothing. Exit codes: 0 the files were read, 1 a level was called\n"
    "unsolvable whose published solution replays, 2 a file cannot be read,\n"
    "64 usage.\n",
    "unknown argument"};

namespace {

struct Options {
    double seconds = 10;
    int jobs = 4;
    size_t memory_mb = 2048;
    bool optimal = false;
    int first = 1, last = 1 << 30;
    std::string baseline;
    std::string solutions;
    std::vector<std::string> files;
};

struct Level {
    std::string file, title;
    int number = 0;  // in its file, from 1
    std::vector<std::string> rows;
};

bool is_level_row(const std::string& line) {
    if (line.find('#') == std::string::npos) return false;
    return line.find_first_not_of("#@+$*.-_ ") == std::string::npos;
}

// The levels of one file; a title is the last line of text before a level
// ("Title: ..." lines preferred), else "level N".
bool read_collection(const std::string& path, std::vector<Level>& out) {
    std::ifstream in(path);
    if (!in) return false;
    std::string line, title, title_tag;
    Level cur;
    int number = 0;
    auto finish = [&] {
        if (cur.rows.empty()) return;
        cur.file = path;
        cur.number = ++number;
        cur.title = !title_tag.empty() ? title_tag : !title.empty() ? title
                                                                    : "level " + std::to_string(number);
        out.push_back(cur);
        cur = Level();
        title.clear();
        title_tag.clear();
    };
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (is_level_row(line)) {
            cur.rows.push_back(line);
            continue;
        }
        finish();
        size_t text = line.find_first_not_of(" \t");
        if (text == std::string::npos) continue;
        if (line.compare(text, 6, "Title:") == 0) {
            size_t start = line.find_first_not_of(" \t", text + 6);
            title_tag = start == std::string::npos ? "" : line.substr(start);
        } else if (title.empty() || line.find(':') == std::string::npos) {
            title = line.substr(text);
        }
    }
    finish();
    in.close();
    return !in.bad();
}

// The level's rows with the common indent and trailing blanks taken off;
// false when it does not fit the 20 x 20 board.
bool trimmed(const Level& level, std::vector<std::string>& rows, int& width) {
    size_t indent = std::string::npos;
    for (const auto& r : level.rows) {
        size_t first = r.find_first_not_of(" -_");
        if (first != std::string::npos) indent = std::min(indent, first);
    }
    if (indent == std::string::npos) indent = 0;
    width = 0;
    rows.clear();
    for (const auto& r : level.rows) {
        std::string row = r.size() > indent ? r.substr(indent) : "";
        row.erase(row.find_last_not_of(" -_") + 1);
        width = std::max(width, int(row.size()));
        rows.push_back(row);
    }
    return width <= kBoardSide && int(rows.size()) <= kBoardSide;
}

struct Outcome {
    std::string status = "crashed";
    int pushes = 0;
    double seconds = 0;
    unsigned long long nodes = 0;
    double search_mb = 0;
    double peak_mb = 0;  // the whole process's resident set at its peak
    std::string note;
    std::string stages;  // each stage's figures, one line
};

// Solves in the child and writes one line of figures to `fd`.
[[noreturn]] void child(const Board& start, const Options& opt, int fd) {
    SolveLimits limits;
    limits.max_seconds = opt.seconds;
    limits.max_bytes = opt.memory_mb << 20;
    // A search that overruns its own clock by far is ended from outside.
    alarm(static_cast<unsigned>(opt.seconds * 2 + 30));
    SolveResult r = opt.optimal ? solve_board(start, limits) : find_solution(start, limits);
    char line[400];
    int n = std::snprintf(line, sizeof line, "%s %d %.3f %llu %.1f %s\n", status_name(r.status),
                          r.pushes, r.seconds, static_cast<unsigned long long>(r.nodes),
                          double(r.peak_bytes) / (1 << 20), r.note.c_str());
    std::string text(line, size_t(std::min(n, int(sizeof line) - 1)));
    for (const SolveResult::Stage& st : r.stages) {
        // A stage started in place of another says when.
        char from[40] = "";
        if (st.started > 0) std::snprintf(from, sizeof from, " from %.2f s", st.started);
        std::string started = from;
        n = std::snprintf(line, sizeof line,
                          "%s%s %s %.2f s%s, %llu nodes, %.0f MB%s, %llu patterns, %llu dead, %llu of %llu corrals lost",
                          text.back() == '\n' ? "" : "; ", st.name.c_str(), status_name(st.status),
                          st.seconds, started.c_str(), static_cast<unsigned long long>(st.nodes),
                          double(st.peak_bytes) / (1 << 20), st.out_of_memory ? " (bound)" : "",
                          static_cast<unsigned long long>(st.patterns),
                          static_cast<unsigned long long>(st.dead_found),
                          static_cast<unsigned long long>(st.corrals_lost),
                          static_cast<unsigned long long>(st.corral_searches));
        text.append(line, size_t(std::min(n, int(sizeof line) - 1)));
    }
    text += "\n";
    if (write(fd, text.data(), text.size()) != ssize_t(text.size())) _exit(1);
    _exit(0);
}

struct Running {
    size_t index;
    int fd;
};

Outcome collect(int fd, const struct rusage& usage, int wstatus) {
    Outcome o;
    char buf[16384] = {};
    ssize_t got = 0;
    for (ssize_t n; got < ssize_t(sizeof buf) - 1 &&
                    (n = read(fd, buf + got, sizeof buf - 1 - size_t(got))) > 0;)
        got += n;
    close(fd);
    // The first line holds the figures, the second the stages'.
    if (char* stages = std::strchr(buf, '\n')) {
        o.stages = stages + 1;
        while (!o.stages.empty() && o.stages.back() == '\n') o.stages.pop_back();
        stages[1] = '\0';
    }
    char status[32] = {};
    int used = 0;
    if (got > 0 && WIFEXITED(wstatus) && WEXITSTATUS(wstatus) == 0 &&
        std::sscanf(buf, "%31s %d %lf %llu %lf %n", status, &o.pushes, &o.seconds, &o.nodes,
                    &o.search_mb, &used) == 5) {
        o.status = status;
        o.note = buf + used;
        if (!o.note.empty() && o.note.back() == '\n') o.note.pop_back();
    } else if (WIFSIGNALED(wstatus)) {
        o.status = std::string("killed (") + strsignal(WTERMSIG(wstatus)) + ")";
    }
    o.peak_mb = double(usage.ru_maxrss) / 1024;
    return o;
}

std::string base_name(const std::string& path) {
    return path.substr(path.find_last_of('/') + 1);
}

// The answers and times of an earlier run's per-level lines, by file name
// and level number.
std::map<std::pair<std::string, int>, std::pair<std::string, double>> read_baseline(
    const std::string& path) {
    std::map<std::pair<std::string, int>, std::pair<std::string, double>> seen;
    std::ifstream in(path);
    for (std::string line; std::getline(in, line);) {
        char file[256], size[32], result[64], rest[64];
        int level = 0, boxes = 0, pushes = 0;
        double seconds = 0;
        if (std::sscanf(line.c_str(), "%255s %d %31s %d %63s %63s", file, &level, size, &boxes,
                        result, rest) != 6 ||
            !std::strchr(size, 'x'))
            continue;
        if (std::sscanf(rest, "%d", &pushes) != 1) continue;  // "killed (...)" and the like
        size_t at = line.find(rest, line.find(result) + std::strlen(result));
        if (std::sscanf(line.c_str() + at + std::strlen(rest), "%lf", &seconds) != 1) continue;
        seen[{file, level}] = {result, seconds};
    }
    return seen;
}

// A line for each level whose answer differs from the baseline's.
void print_changes(const std::string& path, const std::vector<Level>& levels,
                   const std::vector<Outcome>& outcomes) {
    auto before = read_baseline(path);
    if (before.empty()) {
        std::printf("baseline %s: no level lines in it\n", path.c_str());
        return;
    }
    int changed = 0;
    std::printf("against %s:\n", path.c_str());
    for (size_t i = 0; i < levels.size(); ++i) {
        std::string file = base_name(levels[i].file).substr(0, 24);
        auto it = before.find({file, levels[i].number});
        if (it == before.end() || it->second.first == outcomes[i].status) continue;
        ++changed;
        std::printf("  %s %d: %s %.3f s -> %s %.3f s\n", file.c_str(), levels[i].number,
                    it->second.first.c_str(), it->second.second, outcomes[i].status.c_str(),
                    outcomes[i].seconds);
    }
    std::printf("  %d level%s changed\n", changed, changed == 1 ? "" : "s");
}

double median(std::vector<double> v) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    size_t m = v.size() / 2;
    return v.size() % 2 ? v[m] : (v[m - 1] + v[m]) / 2;
}

void parse(int argc, char** argv, Options& opt) {
    auto number = [](const char* name, long low, long high, auto& into) {
        return [=, &into](const char* value) {
            into = static_cast<std::decay_t<decltype(into)>>(number_argument(name, value, low, high));
        };
    };
    opt.files = read_arguments(
        argc, argv,
        {{"--seconds", 0, "S", "time cap per level in whole seconds (default 10)",
          number("--seconds", 1, 100000, opt.seconds)},
         {"--jobs", 0, "N", "levels solved at once (default 4)", number("--jobs", 1, 64, opt.jobs)},
         {"--memory", 0, "MB", "memory bound of each search (default 2048)",
          number("--memory", 1, 1 << 20, opt.memory_mb)},
         {"--optimal", 0, nullptr, "push-optimal search instead of any solution",
          [&](const char*) { opt.optimal = true; }},
         {"--first", 0, "N", "only the levels N.. of each file",
          number("--first", 1, 1 << 30, opt.first)},
         {"--last", 0, "N", "only the levels ..N of each file",
          number("--last", 1, 1 << 30, opt.last)},
         {"--baseline", 0, "OUTPUT",
          "the saved output of an earlier run: a line at the end for each level whose answer "
          "changed",
          [&](const char* value) { opt.baseline = value; }},
         {"--solutions", 0, "PATH",
          "the collection's published solutions, a file or a folder of files in any form "
          "kistron-import reads: each is replayed and checked against the answer",
          [&](const char* value) { opt.solutions = value; }}});
    if (opt.files.empty()) usage_error("no collection file given");
    if (!opt.solutions.empty() && opt.files.size() > 1)
        usage_error("--solutions belongs to one collection FILE");
}

}  // namespace

int main(int argc, char** argv) {
    Options opt;
    parse(argc, argv, opt);
    std::vector<Level> levels;
    for (const auto& path : opt.files) {
        std::vector<Level> got;
        if (!read_collection(path, got)) {
            std::fprintf(stderr, "collection_bench: %s: %s\n", path.c_str(), std::strerror(errno));
            return 2;
        }
        if (got.empty()) std::fprintf(stderr, "collection_bench: %s: no levels in it\n", path.c_str());
        for (auto& l : got) {
            if (l.number >= opt.first && l.number <= opt.last) levels.push_back(l);
        }
    }

    // The solutions each collection ships, replayed before the solver starts.
    std::vector<Published> published(levels.size());
    for (const auto& path : opt.files) {
        std::vector<size_t> mine;
        std::vector<NumberedRows> rows;
        for (size_t i = 0; i < levels.size(); ++i) {
            if (levels[i].file != path) continue;
            mine.push_back(i);
            rows.push_back({levels[i].number, levels[i].rows});
        }
        std::string text, fault;
        if (read_input_file(path, text, fault) != InputRead::read) {
            std::fprintf(stderr, "collection_bench: %s: %s\n", path.c_str(), fault.c_str());
            return 2;
        }
        std::vector<Published> got;
        fault = check_published(text, opt.solutions, rows, got);
        if (!fault.empty()) {
            std::fprintf(stderr, "collection_bench: %s\n", fault.c_str());
            return 2;
        }
        for (size_t k = 0; k < mine.size(); ++k) {
            published[mine[k]] = got[k];
            // The importer's reader knows the titles below a board too.
            if (!got[k].title.empty()) levels[mine[k]].title = got[k].title;
        }
    }

    std::vector<Outcome> outcomes(levels.size());
    std::vector<Board> boards(levels.size());
    std::vector<std::string> sizes(levels.size());
    std::vector<int> box_counts(levels.size());
    std::vector<size_t> todo;
    for (size_t i = 0; i < levels.size(); ++i) {
        std::vector<std::string> rows;
        int width = 0;
        bool fits = trimmed(levels[i], rows, width);
        sizes[i] = std::to_string(width) + "x" + std::to_string(rows.size());
        for (const auto& r : rows) box_counts[i] += int(std::count(r.begin(), r.end(), '$') +
                                                        std::count(r.begin(), r.end(), '*'));
        if (!fits) {
            outcomes[i].status = "too big";
            continue;
        }
        read_level_rows(rows, boards[i]);
        todo.push_back(i);
    }

    std::printf("%s search, %.0f s and %zu MB per level, %d at a time\n",
                opt.optimal ? "push-optimal" : "any-solution", opt.seconds, opt.memory_mb, opt.jobs);
    std::printf("%-24s %5s %7s %5s  %-12s %6s %8s %11s %9s\n", "file", "level", "size", "boxes",
                "result", "pushes", "seconds", "nodes", "peak MB");
    std::fflush(stdout);
    std::map<pid_t, Running> running;
    size_t next = 0, printed = 0;
    std::vector<bool> done(levels.size(), false);
    for (size_t i = 0; i < levels.size(); ++i) done[i] = outcomes[i].status == "too big";
    auto print_ready = [&] {
        for (; printed < levels.size() && done[printed]; ++printed) {
            const Level& l = levels[printed];
            const Outcome& o = outcomes[printed];
            std::string file = l.file.substr(l.file.find_last_of('/') + 1);
            std::string solution = published_note(published[printed], o.status);
            std::printf("%-24.24s %5d %7s %5d  %-12s %6d %8.3f %11llu %9.1f  %s%s%s%s%s%s\n",
                        file.c_str(), l.number, sizes[printed].c_str(), box_counts[printed],
                        o.status.c_str(), o.pushes, o.seconds, o.nodes, o.peak_mb, l.title.c_str(),
                        o.note.empty() ? "" : " (", o.note.c_str(), o.note.empty() ? "" : ")",
                        solution.empty() ? "" : "  ", solution.c_str());
            if (!o.stages.empty()) std::printf("      stages: %s\n", o.stages.c_str());
        }
        std::fflush(stdout);
    };
    while (next < todo.size() || !running.empty()) {
        while (next < todo.size() && int(running.size()) < opt.jobs) {
            size_t i = todo[next++];
            int fds[2];
            if (pipe(fds) != 0) {
                std::perror("collection_bench: pipe");
                return 2;
            }
            std::fflush(stdout);
            pid_t pid = fork();
            if (pid < 0) {
                std::perror("collection_bench: fork");
                return 2;
            }
            if (pid == 0) {
                close(fds[0]);
                child(boards[i], opt, fds[1]);
            }
            close(fds[1]);
            running[pid] = {i, fds[0]};
        }
        int wstatus = 0;
        struct rusage usage = {};
        pid_t pid = wait4(-1, &wstatus, 0, &usage);
        if (pid < 0) break;
        auto it = running.find(pid);
        if (it == running.end()) continue;
        outcomes[it->second.index] = collect(it->second.fd, usage, wstatus);
        done[it->second.index] = true;
        running.erase(it);
        print_ready();
    }
    print_ready();

    // Sums per file and over everything.
    std::vector<std::string> groups = opt.files;
    if (groups.size() > 1) groups.push_back("");
    int false_answers = 0;
    for (const auto& g : groups) {
        int count = 0, solved = 0, unsolvable = 0, big = 0, invalid = 0, failed = 0, for_memory = 0,
            for_time = 0;
        std::vector<double> times, peaks;
        double longest = 0, peak = 0;
        for (size_t i = 0; i < levels.size(); ++i) {
            if (!g.empty() && levels[i].file != g) continue;
            const Outcome& o = outcomes[i];
            ++count;
            if (o.status == "too big") {
                ++big;
                continue;
            }
            solved += o.status == "solved";
            unsolvable += o.status == "unsolvable";
            if (o.status == "unknown") {
                bool memory = o.note.find("memory") != std::string::npos;
                for_memory += memory;
                for_time += !memory;
            }
            // A board the solver does not take is no failure of the search;
            // a solution that does not replay is.
            bool refused = o.status == "invalid" && o.note.rfind("internal error", 0) != 0;
            invalid += refused;
            failed += o.status != "solved" && o.status != "unsolvable" && o.status != "unknown" &&
                      !refused;
            times.push_back(o.seconds);
            peaks.push_back(o.peak_mb);
            longest = std::max(longest, o.seconds);
            peak = std::max(peak, o.peak_mb);
        }
        std::printf(
            "%s: %d levels, %d too big; of %zu run: %d solved at %.0f s, %d unsolvable, "
            "unknown %d for memory and %d for time%s%s; time median %.3f s, longest %.3f s; "
            "peak memory median %.1f MB, most %.1f MB\n",
            g.empty() ? "all files" : g.c_str(), count, big, times.size(), solved, opt.seconds,
            unsolvable, for_memory, for_time,
            invalid ? (", " + std::to_string(invalid) + " invalid").c_str() : "",
            failed ? (", " + std::to_string(failed) + " failed").c_str() : "", median(times),
            longest, median(peaks), peak);

        // The answers against the collection's own solutions.
        int given = 0, replay = 0, wrong = 0, open = 0;
        for (size_t i = 0; i < levels.size(); ++i) {
            if ((!g.empty() && levels[i].file != g) || !published[i].given) continue;
            ++given;
            replay += published[i].replays;
            wrong += false_unsolvable(published[i], outcomes[i].status);
            open += published[i].replays && outcomes[i].status != "solved" &&
                    !false_unsolvable(published[i], outcomes[i].status);
        }
        if (given)
            std::printf("%s: %d published solutions, %d replay, %d do not; %d called unsolvable "
                        "that have a solution, %d that have one not solved at the cap\n",
                        g.empty() ? "all files" : g.c_str(), given, replay, given - replay, wrong,
                        open);
        if (g.empty() || groups.size() == 1) false_answers = wrong;
    }
    if (!opt.baseline.empty()) print_changes(opt.baseline, levels, outcomes);
    return false_answers ? 1 : 0;
}
