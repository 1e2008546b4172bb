#include "common/bulletin_text.h"

#include <ctime>

std::string cut_to(const std::string& text, std::size_t width) {
    std::string out = text.substr(0, width);
    out.resize(width, ' ');
    return out;
}

std::string repeat(const char* piece, int times) {
    std::string out;
    for (int i = 0; i < times; ++i) out += piece;
    return out;
}

std::string bulletin_time() {
    char stamp[32] = "";
    time_t now = time(nullptr);
    struct tm local;
    if (localtime_r(&now, &local) != nullptr)
        std::strftime(stamp, sizeof stamp, "%d.%m.%Y %H:%M", &local);
    return stamp;
}
