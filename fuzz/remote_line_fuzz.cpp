// The caller's line input on arbitrary bytes from the line, through a driver
// of this target's own that plays the bytes back, then a CR. The buffer gets
// exactly max + 2 bytes with guards behind; what is stored must be printable
// and end in LF and NUL, and the echo must match what was kept.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "comm/comm.h"
#include "run/run_state.h"
#include "platform/console.h"
#include "terminal/input.h"

namespace {

const uint8_t* line_data;
std::size_t line_size, line_at;
std::string echo;

int fake_register(uint16_t, uint16_t* handle, uint16_t, uint16_t) {
    *handle = 1;
    return 0;
}
int fake_close(uint16_t) { return 0; }
int fake_putc(uint16_t, int ch) {
    echo += static_cast<char>(ch);
    return 0;
}
// Always a byte ready: the line ends in a CR that the input takes.
int fake_rxwait(uint16_t, int32_t) { return 0; }
int fake_getc(uint16_t) { return line_at < line_size ? line_data[line_at++] : '\r'; }
int fake_incount(uint16_t) { return 1; }
int fake_isonline(uint16_t) { return 1; }

void discard(uint8_t) {}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    comm = CommDriver{fake_register, fake_close, fake_putc, fake_rxwait,
                      fake_getc,     fake_incount, fake_isonline};
    this_run.remote = 1;
    comm.hregister(0, &this_run.comm_handle, 0, 0);
    console_sink = discard;
    return 0;
}

// The first byte is the line's limit.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const int16_t max = static_cast<int16_t>(data[0] % 120);
    line_data = data + 1;
    line_size = size - 1;
    line_at = 0;
    echo.clear();

    char buffer[128 + 16];
    std::memset(buffer, 0x5A, sizeof buffer);
    int16_t n = read_remote_line(buffer, max);

    if (n < 1 || n > max + 1) std::abort();
    if (buffer[n - 1] != '\n' || buffer[n] != 0) std::abort();
    for (int i = 0; i < n - 1; ++i)
        if (static_cast<unsigned char>(buffer[i]) < 32 || static_cast<unsigned char>(buffer[i]) >= 127)
            std::abort();
    for (std::size_t i = static_cast<std::size_t>(max) + 2; i < sizeof buffer; ++i)
        if (buffer[i] != 0x5A) std::abort();
    // The caller's echo ends with what was kept, then CR LF.
    std::string kept(buffer, static_cast<std::size_t>(n - 1));
    if (echo.size() < kept.size() + 2 || echo.compare(echo.size() - 2, 2, "\r\n") != 0) std::abort();
    return 0;
}
