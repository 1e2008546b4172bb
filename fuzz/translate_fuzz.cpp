// The listener's translation both ways on arbitrary bytes: besides memory
// safety it checks that the split of the stream into reads does not change
// the result.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "listen/translate.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    // The first byte chooses the read size for the split run and the telnet flag.
    std::size_t chunk = data[0] % 17 + 1;
    bool telnet = data[0] & 0x80;
    const char* bytes = reinterpret_cast<const char*>(data + 1);
    std::size_t n = size - 1;

    OutputTranslation whole_out, split_out;
    whole_out.telnet = split_out.telnet = telnet;
    InputTranslation whole_in, split_in;
    std::string out_once, out_split, in_once, in_split;
    translate_output(whole_out, bytes, n, &out_once);
    translate_input(whole_in, bytes, n, &in_once);
    for (std::size_t at = 0; at < n; at += chunk) {
        std::size_t part = n - at < chunk ? n - at : chunk;
        translate_output(split_out, bytes + at, part, &out_split);
        translate_input(split_in, bytes + at, part, &in_split);
    }
    if (out_once != out_split || in_once != in_split) std::abort();
    return 0;
}
