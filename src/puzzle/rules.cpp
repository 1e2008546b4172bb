#include "puzzle/rules.h"

namespace {

// One step from (x, y); the worker never leaves the board, so a step over an
// edge is held there and lands on the worker's own cell, which blocks.
void step(int16_t direction, int16_t& x, int16_t& y) {
    switch (direction) {
    case kUp: y = y > 0 ? y - 1 : 0; break;
    case kDown: y = y < kBoardSide - 1 ? y + 1 : kBoardSide - 1; break;
    case kLeft: x = x > 0 ? x - 1 : 0; break;
    case kRight: x = x < kBoardSide - 1 ? x + 1 : kBoardSide - 1; break;
    default: break;
    }
}

bool free_cell(uint8_t code) { return code == kFloor || code == kGoal; }

}  // namespace

MoveOutcome apply_move(Board& b, int16_t direction) {
    MoveOutcome out;
    out.from_x = b.worker_x;
    out.from_y = b.worker_y;
    int16_t x = b.worker_x, y = b.worker_y;
    step(direction, x, y);
    uint8_t target = b.play[cell_index(x, y)];
    if (!free_cell(target) && target != kBox) return out;

    if (target == kBox) {
        // The box goes one cell further; the board edge refuses it like a wall.
        int bx = x, by = y;
        switch (direction) {
        case kUp: --by; break;
        case kDown: ++by; break;
        case kLeft: --bx; break;
        case kRight: ++bx; break;
        }
        if (bx < 0 || by < 0 || bx >= kBoardSide || by >= kBoardSide) return out;
        if (!free_cell(b.play[cell_index(bx, by)])) return out;
        out.pushed = true;
        out.box_x = static_cast<int16_t>(bx);
        out.box_y = static_cast<int16_t>(by);
    }

    int old = cell_index(b.worker_x, b.worker_y);
    b.play[old] = b.floor[old];
    b.play[cell_index(x, y)] = kWorker;
    out.to_x = x;
    out.to_y = y;
    out.result = kMoved;
    if (out.pushed) {
        b.play[cell_index(out.box_x, out.box_y)] = kBox;
        if (board_solved(b)) out.result = kSolved;
    }
    return out;
}

bool board_solved(const Board& b) {
    int open_goals = 0, loose_boxes = 0;
    for (int i = 0; i < kBoardCells; ++i) {
        if (b.floor[i] == kGoal && b.play[i] != kBox) ++open_goals;
        if (b.play[i] == kBox && b.floor[i] != kGoal) ++loose_boxes;
    }
    return open_goals == 0 || loose_boxes == 0;
}

namespace {

// The move letters by direction code, 1 to 4.
constexpr char kLetters[] = "udlr";

}  // namespace

int16_t direction_of_letter(char c) {
    char lower = c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
    for (int16_t d = kUp; d <= kRight; ++d)
        if (kLetters[d - 1] == lower) return d;
    return 0;
}

char letter_of_move(int16_t direction, bool push) {
    char c = kLetters[direction - 1];
    return push ? static_cast<char>(c - 'a' + 'A') : c;
}
