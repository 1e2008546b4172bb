// The DOOR32.SYS parser on arbitrary drop files. What it accepts must be a
// command line the door can take: a known comm type, a handle in 16 bits for
// a line, minutes that fit, and a name without control bytes or outer blanks.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "door32/drop_file.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    std::string_view text(reinterpret_cast<const char*>(data), size);
    DropFile drop;
    std::string error;
    if (!parse_drop_file("DOOR32.SYS", split_lines(text), drop, error)) {
        if (error.rfind("DOOR32.SYS: ", 0) != 0) std::abort();
        return 0;
    }
    if (!error.empty()) std::abort();
    if (drop.comm_type < kLocal || drop.comm_type > kTelnet) std::abort();
    if (drop.comm_type != kLocal && (drop.handle < 0 || drop.handle > kMaxHandle)) std::abort();
    if (drop.minutes < 0 || drop.minutes > kMaxMinutes) std::abort();
    if (drop.name.empty() || drop.name.front() == ' ' || drop.name.back() == ' ') std::abort();
    for (unsigned char c : drop.name)
        if (c < 32 || c == 127) std::abort();
    return 0;
}
