// kistron-generate: makes a set of levels of rising difficulty.
//
//   kistron-generate --out DIR [--replace] [--seed N] [--candidates N] [--threads N]
//
// For each candidate: a warehouse floor is stamped from small templates, the
// goals are placed with the boxes on them, and the boxes are pulled backwards
// breadth first to the farthest state found; that is the start. Every
// candidate is then solved forwards (pulling alone can mislead at the limits
// of the search), trivial ones and mirror images of earlier ones are dropped,
// and fifty are picked across the range of difficulty. Writes DIR/screen.1 to
// DIR/screen.50 (LF line ends) and DIR/solutions.txt. A level set already in
// DIR is replaced only with --replace, and that is checked before any work.
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <unordered_set>
#include <vector>

#include "platform/file_create.h"
#include "platform/file_ops.h"
#include "puzzle/board.h"
#include "puzzle/level.h"
#include "solver/solver.h"
#include "common/tool_cli.h"

const ToolCli tool_cli = {
    "kistron-generate", "--out DIR [--replace] [--seed N] [--candidates N] [--threads N]",
    "Makes a set of fifty levels of rising difficulty, each proven solvable, and\n"
    "writes DIR/screen.1 to DIR/screen.50 and DIR/solutions.txt.\n",
    "Exit codes: 0 written, 1 too few levels found or a file not written,\n"
    "64 usage, 73 DIR already holds levels and --replace was not given.\n",
    "unknown argument"};

namespace {

constexpr int kLevels = 50;

// The first file of a level set in `dir`, or "" when there is none.
std::string existing_level_file(const std::string& dir) {
    std::vector<std::string> names{"solutions.txt"};
    for (int k = 1; k <= kLevels; ++k) names.push_back("screen." + std::to_string(k));
    for (const auto& name : names) {
        std::string path = dir + "/" + name;
        struct stat info;
        if (file_ops.lstat(path.c_str(), &info) == 0 || errno != ENOENT) return path;
    }
    return "";
}

// A warehouse as text rows: '#', ' ', '.', '$', '*', '@'.
using Rows = std::vector<std::string>;

// 3 x 3 wall patterns stamped over an open room; 'x' is a wall.
const char* const kTemplates[] = {
    "...|...|...", "...|.x.|...", "x..|...|...", "xx.|...|...", "xxx|...|...",
    "x..|x..|...", "...|xx.|...", "x.x|...|...", "xx.|x..|...", ".x.|...|...",
    "...|.xx|...", "x..|...|..x", ".x.|.x.|...", "xxx|x..|x..", "...|...|x.x",
};

struct Grid {
    int w = 0, h = 0;  // with the outer wall
    std::vector<char> c;
    char& at(int x, int y) { return c[size_t(y) * w + x]; }
    char at(int x, int y) const { return c[size_t(y) * w + x]; }
};

// Floor stamped from templates, kept to its largest connected part.
Grid make_floor(std::mt19937& rng, int inner_w, int inner_h) {
    Grid g;
    g.w = inner_w + 2;
    g.h = inner_h + 2;
    g.c.assign(size_t(g.w) * g.h, '#');
    for (int y = 1; y <= inner_h; ++y) {
        for (int x = 1; x <= inner_w; ++x) g.at(x, y) = ' ';
    }
    int count = int(sizeof kTemplates / sizeof *kTemplates);
    for (int by = 1; by <= inner_h; by += 3) {
        for (int bx = 1; bx <= inner_w; bx += 3) {
            const char* t = kTemplates[rng() % count];
            int turn = int(rng() % 4);
            for (int i = 0; i < 3; ++i) {
                for (int j = 0; j < 3; ++j) {
                    int ti = i, tj = j;
                    for (int r = 0; r < turn; ++r) {
                        int k = ti;
                        ti = tj;
                        tj = 2 - k;
                    }
                    if (t[ti * 4 + tj] != 'x') continue;
                    int x = bx + j, y = by + i;
                    if (x <= inner_w && y <= inner_h) g.at(x, y) = '#';
                }
            }
        }
    }
    // Keep the largest region of floor.
    std::vector<int> label(g.c.size(), -1);
    int best = -1, best_size = 0, next = 0;
    for (size_t s = 0; s < g.c.size(); ++s) {
        if (g.c[s] != ' ' || label[s] >= 0) continue;
        std::vector<size_t> queue{s};
        label[s] = next;
        for (size_t head = 0; head < queue.size(); ++head) {
            size_t p = queue[head];
            for (int d : {-1, 1, -g.w, g.w}) {
                size_t n = p + d;
                if (g.c[n] == ' ' && label[n] < 0) {
                    label[n] = next;
                    queue.push_back(n);
                }
            }
        }
        if (int(queue.size()) > best_size) {
            best_size = int(queue.size());
            best = next;
        }
        ++next;
    }
    for (size_t s = 0; s < g.c.size(); ++s) {
        if (g.c[s] == ' ' && label[s] != best) g.c[s] = '#';
    }
    return g;
}

// Backward search over pulls from the solved position.
struct Pulls {
    const Grid& g;
    std::vector<char> seen, box;
    std::vector<int> queue;

    explicit Pulls(const Grid& grid)
        : g(grid), seen(grid.c.size()), box(grid.c.size()), queue(grid.c.size()) {}

    // Floods the worker's region; returns its smallest cell.
    int flood(const std::vector<int>& boxes, int from) {
        std::fill(seen.begin(), seen.end(), 0);
        std::fill(box.begin(), box.end(), 0);
        for (int b : boxes) box[b] = 1;
        size_t head = 0, tail = 0;
        queue[tail++] = from;
        seen[from] = 1;
        int least = from;
        while (head < tail) {
            int p = queue[head++];
            least = std::min(least, p);
            for (int d : {-1, 1, -g.w, g.w}) {
                int n = p + d;
                if (g.c[n] == '#' || box[n] || seen[n]) continue;
                seen[n] = 1;
                queue[tail++] = n;
            }
        }
        return least;
    }
};

struct State {
    std::vector<int> boxes;  // sorted
    int worker;              // smallest cell of the worker's region
};

std::string key_of(const State& s) {
    std::string k;
    for (int b : s.boxes) k += char(b & 255), k += char(b >> 8);
    k += char(s.worker & 255);
    k += char(s.worker >> 8);
    return k;
}

// Pulls layer by layer from every worker region around the solved boxes,
// never back to a state met before, keeping a random beam of each layer so
// that many boxes can still go deep. Returns a state of the deepest layer,
// preferring boxes off goals. The real distance is measured by the solver.
bool farthest_state(const Grid& g, const std::vector<int>& goals, size_t beam, int depth,
                    std::mt19937& rng, State& out) {
    Pulls pulls(g);
    std::vector<int> dirs{-1, 1, -g.w, g.w};
    std::vector<State> layer;
    std::unordered_set<std::string> known;
    std::vector<char> covered(g.c.size(), 0), here(g.c.size());
    std::vector<int> sorted_goals = goals;
    std::sort(sorted_goals.begin(), sorted_goals.end());
    std::vector<char> goal(g.c.size(), 0);
    for (int b : goals) goal[b] = 1;
    for (size_t p = 0; p < g.c.size(); ++p) {
        if (g.c[p] == '#' || goal[p] || covered[p]) continue;
        State s{sorted_goals, pulls.flood(sorted_goals, int(p))};
        for (size_t q = 0; q < g.c.size(); ++q) covered[q] |= pulls.seen[q];
        if (known.insert(key_of(s)).second) layer.push_back(s);
    }
    std::vector<State> last = layer;
    std::vector<char> occupied(g.c.size(), 0);
    for (int level = 0; level < depth && !layer.empty(); ++level) {
        std::vector<State> next;
        for (const State& s : layer) {
            pulls.flood(s.boxes, s.worker);
            here = pulls.seen;
            for (int b : s.boxes) occupied[b] = 1;
            for (size_t i = 0; i < s.boxes.size(); ++i) {
                for (int d : dirs) {
                    int b = s.boxes[i], w = b + d, w2 = b + 2 * d;
                    if (!here[w] || g.c[w2] == '#' || occupied[w2]) continue;
                    State t{s.boxes, 0};
                    t.boxes[i] = w;
                    std::sort(t.boxes.begin(), t.boxes.end());
                    t.worker = pulls.flood(t.boxes, w2);
                    if (known.insert(key_of(t)).second) next.push_back(std::move(t));
                }
            }
            for (int b : s.boxes) occupied[b] = 0;
        }
        if (next.empty()) break;
        if (next.size() > beam) {
            std::shuffle(next.begin(), next.end(), rng);
            next.resize(beam);
        }
        last = next;
        layer = std::move(next);
    }
    int best_off = -1;
    std::vector<const State*> best;
    for (const State& s : last) {
        int off = 0;
        for (int b : s.boxes) off += !goal[b];
        if (off > best_off) {
            best_off = off;
            best.clear();
        }
        if (off == best_off) best.push_back(&s);
    }
    if (best.empty() || best_off == 0) return false;
    out = *best[rng() % best.size()];
    return true;
}

// Level text of a grid with boxes and a worker; walls that touch no floor
// become outside, and the level is moved to the top left corner.
Rows render(const Grid& g, const std::vector<int>& goals, const State& s, int worker) {
    std::vector<char> inside(g.c.size(), 0);
    for (size_t p = 0; p < g.c.size(); ++p) inside[p] = g.c[p] != '#';
    Rows rows(g.h, std::string(g.w, ' '));
    for (int y = 0; y < g.h; ++y) {
        for (int x = 0; x < g.w; ++x) {
            int p = y * g.w + x;
            if (inside[p]) continue;
            bool touches = false;
            for (int dy = -1; dy <= 1; ++dy) {
                for (int dx = -1; dx <= 1; ++dx) {
                    int nx = x + dx, ny = y + dy;
                    if (nx >= 0 && ny >= 0 && nx < g.w && ny < g.h && inside[ny * g.w + nx]) {
                        touches = true;
                    }
                }
            }
            if (touches) rows[y][x] = '#';
        }
    }
    for (int b : goals) rows[b / g.w][b % g.w] = '.';
    for (int b : s.boxes) {
        char& c = rows[b / g.w][b % g.w];
        c = c == '.' ? '*' : '$';
    }
    rows[worker / g.w][worker % g.w] = '@';
    // Trim empty rows and columns around.
    while (!rows.empty() && rows.back().find_first_not_of(' ') == std::string::npos)
        rows.pop_back();
    while (!rows.empty() && rows.front().find_first_not_of(' ') == std::string::npos) {
        rows.erase(rows.begin());
    }
    size_t left = std::string::npos;
    for (auto& r : rows) left = std::min(left, r.find_first_not_of(' '));
    for (auto& r : rows) {
        r = r.substr(left);
        r.erase(r.find_last_not_of(' ') + 1);
    }
    return rows;
}

// The same level under any of the eight mirrorings and turns maps to one key.
std::string canonical(const Rows& rows) {
    int h = int(rows.size()), w = 0;
    for (auto& r : rows) w = std::max(w, int(r.size()));
    auto cell = [&](int x, int y) { return x < int(rows[y].size()) ? rows[y][x] : ' '; };
    std::string best;
    for (int t = 0; t < 8; ++t) {
        bool swap = t & 4;
        int ow = swap ? h : w, oh = swap ? w : h;
        std::string s;
        for (int y = 0; y < oh; ++y) {
            for (int x = 0; x < ow; ++x) {
                int sx = swap ? y : x, sy = swap ? x : y;
                if (t & 1) sx = w - 1 - sx;
                if (t & 2) sy = h - 1 - sy;
                char c = cell(sx, sy);
                s += c == '@' ? ' ' : c;  // the worker's cell within its region does not matter
            }
            s += '\n';
        }
        if (best.empty() || s < best) best = s;
    }
    return best;
}

struct Candidate {
    Rows rows;
    SolveResult solved;
    double score = 0;
    int boxes = 0;
    std::string key;
};

double difficulty(const SolveResult& r) {
    return r.pushes + 2.0 * r.box_changes + 6.0 * std::log10(double(r.nodes) + 1.0);
}

bool make_candidate(std::mt19937& rng, Candidate& out) {
    int boxes = 2 + int(rng() % 7);
    int inner_w = std::min(16, 4 + boxes / 2 + int(rng() % (4 + boxes)));
    int inner_h = std::min(14, 4 + boxes / 3 + int(rng() % (3 + boxes / 2)));
    Grid g = make_floor(rng, inner_w, inner_h);
    std::vector<int> floor;
    for (size_t p = 0; p < g.c.size(); ++p) {
        if (g.c[p] == ' ') floor.push_back(int(p));
    }
    if (int(floor.size()) < boxes * 3 + 4) return false;
    std::shuffle(floor.begin(), floor.end(), rng);
    std::vector<int> goals(floor.begin(), floor.begin() + boxes);
    State start;
    size_t beam = 300 + rng() % 1500;
    int depth = 10 + int(rng() % 60);
    if (!farthest_state(g, goals, beam, depth, rng, start)) return false;
    // The worker stands anywhere in its region but never on a goal.
    Pulls pulls(g);
    pulls.flood(start.boxes, start.worker);
    std::vector<int> spots;
    for (size_t p = 0; p < g.c.size(); ++p) {
        if (pulls.seen[p] && std::find(goals.begin(), goals.end(), int(p)) == goals.end()) {
            spots.push_back(int(p));
        }
    }
    if (spots.empty()) return false;
    out.rows = render(g, goals, start, spots[rng() % spots.size()]);
    if (out.rows.size() > 20 || out.rows[0].size() > 19) return false;
    for (auto& r : out.rows) {
        if (r.size() > 19) return false;
    }
    SolveLimits limits;
    limits.max_nodes = 1'000'000;
    limits.max_seconds = 0;  // the node cap alone keeps a run reproducible
    Board level;
    read_level_rows(out.rows, level);
    out.solved = solve_board(level, limits);
    if (out.solved.status != SolveStatus::solved) return false;
    // Trivial: few pushes, or each box pushed about once.
    if (out.solved.pushes < 3 || out.solved.box_changes < 1) return false;
    if (boxes > 2 && out.solved.pushes < 2 * boxes) return false;
    out.boxes = boxes;
    out.score = difficulty(out.solved);
    out.key = canonical(out.rows);
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    unsigned seed = 1;
    int candidates = 1500, threads = 8;
    std::string out_dir;
    bool replace = false;
    read_arguments(
        argc, argv,
        {{"--out", 0, "DIR", "where to write; created if need be",
          [&](const char* value) { out_dir = value; }},
         {"--replace", 0, nullptr, "replace the level files and solutions already in DIR",
          [&](const char*) { replace = true; }},
         {"--seed", 0, "N", "the seed of the run (default 1); a run is reproducible",
          [&](const char* value) { seed = unsigned(number_argument("--seed", value, 0, 4294967295L)); }},
         {"--candidates", 0, "N", "levels to try (default 1500)",
          [&](const char* value) {
              candidates = int(number_argument("--candidates", value, 1, 10'000'000));
          }},
         {"--threads", 0, "N", "threads to solve with (default 8)",
          [&](const char* value) { threads = int(number_argument("--threads", value, 1, 256)); }}},
        0);
    if (out_dir.empty()) usage_error("--out DIR is missing: say where the levels go");
    std::string existing = existing_level_file(out_dir);
    if (!existing.empty() && !replace)
        fail(kExitCantCreate,
             existing + " exists; give --replace to replace the level set in " + out_dir);

    std::vector<Candidate> pool;
    std::mutex lock;
    std::vector<std::thread> workers;
    for (int t = 0; t < threads; ++t) {
        workers.emplace_back([&, t] {
            for (int i = t; i < candidates; i += threads) {
                std::mt19937 rng(seed * 1000003u + unsigned(i));
                Candidate c;
                if (!make_candidate(rng, c)) continue;
                std::lock_guard<std::mutex> guard(lock);
                pool.push_back(std::move(c));
            }
        });
    }
    for (auto& w : workers) w.join();

    std::sort(pool.begin(), pool.end(), [](const Candidate& a, const Candidate& b) {
        if (a.score != b.score) return a.score < b.score;
        return a.key < b.key;
    });
    std::set<std::string> keys;
    std::vector<Candidate> unique;
    for (auto& c : pool) {
        if (keys.insert(c.key).second) unique.push_back(std::move(c));
    }
    std::fprintf(stderr, "%zu candidates solved, %zu distinct\n", pool.size(), unique.size());
    if (unique.size() < size_t(kLevels)) {
        std::fprintf(stderr, "too few levels; raise --candidates\n");
        return 1;
    }

    // Fifty picks over the difficulty ranking, thinning out towards the hard
    // end where candidates are rare; the first one gentle: the easiest
    // candidate with two boxes.
    std::vector<const Candidate*> picks;
    for (int k = 0; k < kLevels; ++k) {
        double t = double(k) / (kLevels - 1);
        double rank = 1.0 - (1.0 - t) * (1.0 - t);
        size_t at = size_t(rank * double(unique.size() - 1) + 0.5);
        picks.push_back(&unique[at]);
    }
    for (auto& c : unique) {
        if (c.boxes == 2) {
            picks[0] = &c;
            break;
        }
    }
    std::sort(picks.begin() + 1, picks.end(),
              [](const Candidate* a, const Candidate* b) { return a->score < b->score; });

    // Every folder on the way, and the files, as a door's user reads them
    // (see platform/file_create.h); each file replaced whole.
    FileMode folder;
    folder.mode = 0755;
    for (size_t slash = 0; slash != std::string::npos;) {
        slash = out_dir.find('/', slash + 1);
        std::string part = out_dir.substr(0, slash);
        if (!make_directory(part, folder) && errno != EEXIST)
            fail(1, "cannot create " + part + ": " + std::strerror(errno));
    }
    FileMode file;
    file.mode = 0644;
    std::string solutions;
    for (int k = 0; k < kLevels; ++k) {
        const Candidate& c = *picks[k];
        std::string path = out_dir + "/screen." + std::to_string(k + 1);
        std::string text;
        for (auto& r : c.rows) text += r + "\n";
        if (!replace_file(path, text, file)) fail(1, path + ": " + std::strerror(errno));
        solutions += std::to_string(k + 1) + " " + c.solved.lurd + "\n";
        std::fprintf(stderr, "%2d: boxes %d pushes %3d changes %3d nodes %8llu score %.1f\n", k + 1,
                     c.boxes, c.solved.pushes, c.solved.box_changes,
                     (unsigned long long)c.solved.nodes, c.score);
    }
    std::string solutions_path = out_dir + "/solutions.txt";
    if (!replace_file(solutions_path, solutions, file))
        fail(1, solutions_path + ": " + std::strerror(errno));
    return 0;
}
