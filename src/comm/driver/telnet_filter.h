// The receive filter of the comm driver: removes the telnet protocol from
// what the caller sends, once the caller has shown that it speaks telnet.
// Pure: no I/O, so that it can be fuzzed on its own.
#pragma once

#include <cstddef>
#include <cstdint>

namespace telnet {

inline constexpr uint8_t kIac = 255;
inline constexpr uint8_t kSb = 250;
inline constexpr uint8_t kSe = 240;
inline constexpr uint8_t kWill = 251;
inline constexpr uint8_t kDont = 254;

// A subnegotiation longer than this is taken for a false start (a raw
// caller's bytes 255 250) and ends, so that input is not swallowed for good.
inline constexpr uint16_t kMaxSubnegotiation = 1024;

enum class State : uint8_t {
    data,      // ordinary bytes
    raw_iac,   // raw line, a 255 held back: a command byte next means telnet
    iac,       // telnet, after IAC
    option,    // telnet, after WILL/WONT/DO/DONT: the option byte comes
    sub,       // inside a subnegotiation
    sub_iac,   // IAC inside a subnegotiation
    after_cr,  // telnet, a CR was delivered: a NUL or LF after it is dropped
};

struct Filter {
    bool telnet = false;  // the peer has sent IAC followed by a command byte
    State state = State::data;
    uint16_t sub_length = 0;
};

// Filters n received bytes into out, which must have room for n + 1 bytes
// (a held-back 255 may come out together with the byte after it). Returns
// the number of bytes delivered.
std::size_t filter_bytes(Filter& filter, const uint8_t* in, std::size_t n, uint8_t* out);

// True while a 255 of a raw line is held back, waiting for the next byte.
inline bool holds_byte(const Filter& filter) { return filter.state == State::raw_iac; }

// Delivers a held-back 255 as data (nothing followed it in time). Returns
// the number of bytes written to out (0 or 1).
std::size_t release_held(Filter& filter, uint8_t* out);

}  // namespace telnet
