#include "support/list_lines.h"

#include <cstdlib>

bool split_list(const std::string& bytes, std::vector<ListLine>* lines) {
    size_t at = 0;
    while (at < bytes.size()) {
        size_t end = bytes.find("\r\n", at);
        if (end == std::string::npos) return false;
        std::string line = bytes.substr(at, end - at);
        size_t first = line.find(','), second = line.find(',', first + 1);
        if (first == std::string::npos || second == std::string::npos) return false;
        char* stop = nullptr;
        long level = std::strtol(line.c_str() + first + 1, &stop, 10);
        if (stop != line.c_str() + second) return false;
        long steps = std::strtol(line.c_str() + second + 1, &stop, 10);
        if (*stop != '\0' || stop == line.c_str() + second + 1) return false;
        lines->push_back({line.substr(0, first), level, steps});
        at = end + 2;
    }
    return true;
}
