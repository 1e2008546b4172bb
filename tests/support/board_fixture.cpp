#include "support/board_fixture.h"

#include "puzzle/board.h"
#include "puzzle/level.h"
#include "run/run_state.h"

void set_board(const std::vector<std::string>& rows) {
    board = Board{};
    read_level_rows(rows, board);
}

void set_board(std::initializer_list<const char*> rows) {
    set_board(std::vector<std::string>(rows.begin(), rows.end()));
}

std::vector<std::string> board_rows() {
    std::vector<std::string> rows;
    for (int y = 0; y < kBoardSide; ++y) {
        std::string row;
        for (int x = 0; x < kBoardSide; ++x) {
            int i = cell_index(x, y);
            uint8_t play = board.play[i];
            bool goal = board.floor[i] == kGoal;
            char c = static_cast<char>(play);
            if (play == kBox && goal) c = '*';
            if (play == kWorker && goal) c = '+';
            if (play == 0) c = '?';
            row += c;
        }
        row.erase(row.find_last_not_of(' ') + 1);
        rows.push_back(row);
    }
    while (!rows.empty() && rows.back().empty()) rows.pop_back();
    return rows;
}
