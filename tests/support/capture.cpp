#include "support/capture.h"

#include <cstdio>

#include "platform/console.h"
#include "terminal/output.h"

namespace {
std::string buffer;
void capture_byte(uint8_t byte) { buffer.push_back(static_cast<char>(byte)); }
}  // namespace

void start_capture() {
    reset_output_state();
    buffer.clear();
    console_sink = capture_byte;
}

std::string& captured() { return buffer; }

std::string take_captured() {
    std::string out;
    out.swap(buffer);
    return out;
}

std::string escaped(const std::string& bytes) {
    std::string out;
    for (unsigned char c : bytes) {
        if (c == 27)
            out += "ESC";
        else if (c < 32 || c >= 127) {
            char hex[8];
            std::snprintf(hex, sizeof hex, "\\x%02X", c);
            out += hex;
        } else
            out += static_cast<char>(c);
    }
    return out;
}
