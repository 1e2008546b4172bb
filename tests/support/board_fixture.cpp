#include "support/board_fixture.h"

#include "puzzle/board.h"

void set_board(const std::vector<std::string>& rows) {
    board = Board{};
    for (int i = 0; i < kBoardCells; ++i) board.play[i] = board.floor[i] = kFloor;
    for (std::size_t y = 0; y < rows.size() && y < kBoardSide; ++y)
        for (std::size_t x = 0; x < rows[y].size() && x < kBoardSide; ++x) {
            int i = cell_index(static_cast<int>(x), static_cast<int>(y));
            char c = rows[y][x];
            bool worker = c == '@' || c == '+';
            bool on_goal = c == '.' || c == '*' || c == '+';
            bool box = c == '$' || c == '*';
            board.floor[i] = c == '#' ? kWall : on_goal ? kGoal : kFloor;
            board.play[i] = worker ? kWorker : box ? kBox : board.floor[i];
            if (worker) {
                board.worker_x = static_cast<int16_t>(x);
                board.worker_y = static_cast<int16_t>(y);
            }
        }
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
