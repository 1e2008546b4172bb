#include "level_check.h"

#include <algorithm>
#include <cctype>
#include <cstdio>

#include "puzzle/level.h"
#include "puzzle/rules.h"
#include "run_length.h"
#include "solver/solver.h"

namespace {

std::string at(int x, int y) {
    return "row " + std::to_string(y + 1) + ", column " + std::to_string(x + 1);
}

bool is_worker(char c) { return c == '@' || c == '+'; }
bool is_box(char c) { return c == '$' || c == '*'; }
bool is_goal(char c) { return c == '.' || c == '*' || c == '+'; }

}  // namespace

std::vector<std::string> trim_rows(const std::vector<std::string>& source_rows) {
    std::vector<std::string> rows;
    for (std::string row : source_rows) {
        std::replace(row.begin(), row.end(), '-', ' ');
        std::replace(row.begin(), row.end(), '_', ' ');
        row.erase(row.find_last_not_of(' ') + 1);
        rows.push_back(row);
    }
    while (!rows.empty() && rows.back().empty()) rows.pop_back();
    while (!rows.empty() && rows.front().empty()) rows.erase(rows.begin());
    size_t indent = std::string::npos;
    for (const std::string& row : rows)
        if (!row.empty()) indent = std::min(indent, row.find_first_not_of(' '));
    for (std::string& row : rows) row.erase(0, std::min(indent, row.size()));
    return rows;
}

namespace {

char cell(const std::vector<std::string>& rows, int x, int y) {
    if (y < 0 || y >= static_cast<int>(rows.size())) return ' ';
    const std::string& row = rows[static_cast<size_t>(y)];
    return x >= 0 && x < static_cast<int>(row.size()) ? row[static_cast<size_t>(x)] : ' ';
}

// Cells the worker can walk to, boxes counted as floor. Leaving the rows
// means the walls do not close the level; `leak` then names the last cell.
std::vector<bool> walk_region(const std::vector<std::string>& rows, int width, int wx, int wy,
                              std::string& leak) {
    int height = static_cast<int>(rows.size());
    std::vector<bool> seen(static_cast<size_t>(width * height), false);
    std::vector<std::pair<int, int>> todo = {{wx, wy}};
    seen[static_cast<size_t>(wy * width + wx)] = true;
    const int dx[4] = {0, 0, -1, 1}, dy[4] = {-1, 1, 0, 0};
    while (!todo.empty()) {
        auto [x, y] = todo.back();
        todo.pop_back();
        for (int d = 0; d < 4; ++d) {
            int nx = x + dx[d], ny = y + dy[d];
            if (nx < 0 || ny < 0 || nx >= width || ny >= height) {
                if (leak.empty()) leak = at(x, y);
                continue;
            }
            size_t i = static_cast<size_t>(ny * width + nx);
            if (seen[i] || cell(rows, nx, ny) == '#') continue;
            seen[i] = true;
            todo.push_back({nx, ny});
        }
    }
    return seen;
}

}  // namespace

CheckedLevel check_level(const std::vector<std::string>& source_rows) {
    CheckedLevel out;
    out.rows = trim_rows(source_rows);
    out.height = static_cast<int>(out.rows.size());
    for (const std::string& row : out.rows)
        out.width = std::max(out.width, static_cast<int>(row.size()));
    if (out.width > kBoardSide || out.height > kBoardSide) {
        out.fault = "too big: " + std::to_string(out.width) + " x " + std::to_string(out.height) +
                    ", the game takes 20 x 20 at most";
        return out;
    }

    int workers = 0, boxes = 0, goals = 0, wx = 0, wy = 0;
    for (int y = 0; y < out.height; ++y) {
        for (int x = 0; x < out.width; ++x) {
            char c = cell(out.rows, x, y);
            if (is_worker(c)) {
                ++workers;
                wx = x;
                wy = y;
            }
            boxes += is_box(c);
            goals += is_goal(c);
        }
    }
    out.boxes = boxes;
    if (workers != 1) {
        out.fault = workers == 0 ? "no worker" : std::to_string(workers) + " workers";
        return out;
    }
    if (boxes == 0) {
        out.fault = "no box";
        return out;
    }
    if (boxes != goals) {
        out.fault = std::to_string(boxes) + (boxes == 1 ? " box" : " boxes") + " but " +
                    std::to_string(goals) + (goals == 1 ? " goal" : " goals");
        return out;
    }

    std::string leak;
    std::vector<bool> region = walk_region(out.rows, out.width, wx, wy, leak);
    if (!leak.empty()) {
        out.fault = "the walls do not close the level: the worker walks out at " + leak;
        return out;
    }
    for (int y = 0; y < out.height; ++y) {
        for (int x = 0; x < out.width; ++x) {
            char c = cell(out.rows, x, y);
            if (region[static_cast<size_t>(y * out.width + x)]) continue;
            if (is_box(c)) out.fault = "a box outside the walls at " + at(x, y);
            if (is_goal(c)) out.fault = "a goal outside the walls at " + at(x, y);
            if (!out.fault.empty()) return out;
        }
    }
    read_level_rows(out.rows, out.board);
    return out;
}

std::string level_text(const std::vector<std::string>& rows) {
    std::string text;
    for (const std::string& row : rows) {
        text += row;
        if (static_cast<int>(row.size()) < kBoardSide) text += '\n';
    }
    return text;
}

Proof replay_solution(const Board& start, const std::string& lurd) {
    Proof proof;
    proof.replayed = true;
    std::string moves;
    proof.fault = unpack_moves(lurd, moves);
    if (!proof.fault.empty()) return proof;
    Board b = start;
    size_t move = 0;
    for (char c : moves) {
        ++move;
        MoveOutcome out = apply_move(b, direction_of_letter(c));
        if (out.result == kBlocked) {
            proof.fault = "the solution's move " + std::to_string(move) + " ('" + c + "') is blocked";
            return proof;
        }
        b.worker_x = out.to_x;
        b.worker_y = out.to_y;
        char step = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        proof.solution += out.pushed ? static_cast<char>(std::toupper(step)) : step;
        proof.pushes += out.pushed;
        if (out.result == kSolved) return proof;
    }
    proof.fault = proof.solution.empty() ? "the solution is empty"
                                         : "the solution ends before every box is on a goal";
    return proof;
}

Proof prove_by_solver(const Board& start, double seconds, long memory_mb) {
    SolveLimits limits;
    limits.max_seconds = seconds;
    limits.max_bytes = static_cast<size_t>(memory_mb) << 20;
    SolveResult r = find_solution(start, limits);
    Proof proof;
    proof.seconds = r.seconds;
    char cap[32];
    std::snprintf(cap, sizeof cap, "%g", seconds);
    switch (r.status) {
        case SolveStatus::solved:
            proof.solution = r.lurd;
            proof.pushes = r.pushes;
            break;
        case SolveStatus::unsolvable:
            proof.fault = "unsolvable: the solver tried every position";
            break;
        case SolveStatus::unknown:
            // The time cap, or the solver's memory bound, came first.
            proof.fault = std::string("not proven solvable within ") + cap + " s";
            if (!r.note.empty()) proof.fault += ": " + r.note;
            break;
        case SolveStatus::invalid:
            proof.fault = "the solver does not take it: " + r.note;
            break;
    }
    return proof;
}
