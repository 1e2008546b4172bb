// The comm driver's receive filter on arbitrary bytes from the line. Besides
// memory safety it checks that the split of the input into reads does not
// change what is delivered, and that a line that never spoke telnet gets its
// bytes unchanged.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "comm/driver/telnet_filter.h"

namespace {

// Filters with a buffer of exactly the promised size, so that ASan sees any
// write beyond it.
void feed(telnet::Filter& f, const uint8_t* data, std::size_t n, std::vector<uint8_t>& out) {
    std::vector<uint8_t> buffer(n + 1);
    std::size_t got = telnet::filter_bytes(f, data, n, buffer.data());
    if (got > n + 1) std::abort();
    out.insert(out.end(), buffer.begin(), buffer.begin() + static_cast<std::ptrdiff_t>(got));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    // The first byte chooses the read size for the split run.
    std::size_t chunk = data[0] % 17 + 1;
    const uint8_t* input = data + 1;
    std::size_t n = size - 1;

    telnet::Filter whole;
    std::vector<uint8_t> whole_out;
    feed(whole, input, n, whole_out);

    telnet::Filter split;
    std::vector<uint8_t> split_out;
    for (std::size_t at = 0; at < n; at += chunk)
        feed(split, input + at, std::min(chunk, n - at), split_out);

    if (whole_out != split_out || whole.state != split.state || whole.telnet != split.telnet)
        std::abort();
    if (whole_out.size() > n) std::abort();

    uint8_t held = 0;
    whole_out.resize(whole_out.size() + telnet::release_held(whole, &held));
    if (whole_out.size() > n) std::abort();
    if (!whole.telnet) {
        if (held) whole_out.back() = held;
        if (whole_out != std::vector<uint8_t>(input, input + n)) std::abort();
    }
    return 0;
}
