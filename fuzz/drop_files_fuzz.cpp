// The drop file parsers on arbitrary files; the first byte chooses the
// format. What they accept must be a command line the door can take: a
// handle in 16 bits or a COM port for a line, minutes that fit, and a name
// without control bytes or outer blanks.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "door/drop_files.h"

namespace {

void check_name(const std::string& name) {
    if (!name.empty() && (name.front() == ' ' || name.back() == ' ')) std::abort();
    for (unsigned char c : name)
        if (c < 32 || c == 127) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const DropKind kinds[] = {DropKind::kDoor32Sys, DropKind::kDoorSys, DropKind::kDorinfo,
                              DropKind::kChainTxt};
    DropKind kind = kinds[data[0] % 4];
    std::string_view text(reinterpret_cast<const char*>(data + 1), size - 1);
    DropInfo drop;
    std::string error;
    if (!parse_drop_file(kind, "DROP", split_lines(text), drop, error)) {
        if (error.rfind("DROP: ", 0) != 0) std::abort();
        return 0;
    }
    if (!error.empty()) std::abort();
    if (drop.line == LineKind::kHandle && (drop.handle < 0 || drop.handle > kMaxHandle))
        std::abort();
    if (drop.line == LineKind::kComPort && (drop.com_port < 1 || drop.com_port > 255)) std::abort();
    if (drop.minutes < 0 || drop.minutes > kMaxMinutes) std::abort();
    if (drop.node < 0 || drop.node > kMaxNode) std::abort();
    check_name(drop.alias);
    check_name(drop.real_name);
    if (caller_name(drop, false).empty() || caller_name(drop, true).empty()) std::abort();
    return 0;
}
