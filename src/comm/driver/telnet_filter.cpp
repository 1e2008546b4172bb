#include "comm/driver/telnet_filter.h"

namespace telnet {

namespace {

// IAC followed by one of these starts telnet on a raw line (SE .. DONT).
bool is_command(uint8_t byte) { return byte >= kSe && byte <= kDont; }

// A command byte after IAC, on a line known to speak telnet. Nothing is
// answered: the board has already agreed the options with the client.
void take_command(Filter& f, uint8_t byte, uint8_t* out, std::size_t& n) {
    if (byte == kIac) {
        out[n++] = kIac;  // IAC IAC: a data byte 255
        f.state = State::data;
    } else if (byte == kSb) {
        f.state = State::sub;
        f.sub_length = 0;
    } else if (byte >= kWill) {
        f.state = State::option;
    } else {
        f.state = State::data;  // NOP, GA, AYT, ...: dropped
    }
}

void take_data(Filter& f, uint8_t byte, uint8_t* out, std::size_t& n) {
    if (byte == kIac) {
        f.state = f.telnet ? State::iac : State::raw_iac;
        return;
    }
    out[n++] = byte;
    f.state = (f.telnet && byte == '\r') ? State::after_cr : State::data;
}

}  // namespace

std::size_t filter_bytes(Filter& f, const uint8_t* in, std::size_t count, uint8_t* out) {
    std::size_t n = 0;
    for (std::size_t i = 0; i < count; ++i) {
        uint8_t byte = in[i];
        switch (f.state) {
            case State::data:
                take_data(f, byte, out, n);
                break;
            case State::raw_iac:
                if (is_command(byte)) {
                    f.telnet = true;
                    take_command(f, byte, out, n);
                } else {
                    out[n++] = kIac;  // a raw 255 after all
                    take_data(f, byte, out, n);
                }
                break;
            case State::iac:
                take_command(f, byte, out, n);
                break;
            case State::option:
                f.state = State::data;
                break;
            case State::sub:
                if (byte == kIac) {
                    f.state = State::sub_iac;
                } else if (++f.sub_length >= kMaxSubnegotiation) {
                    f.state = State::data;
                }
                break;
            case State::sub_iac:
                if (byte == kSe) {
                    f.state = State::data;
                } else if (byte == kIac) {
                    f.state = State::sub;  // an escaped 255 inside the subnegotiation
                } else {
                    take_command(f, byte, out, n);  // SE missing: a new command
                }
                break;
            case State::after_cr:
                if (byte == 0 || byte == '\n') {
                    f.state = State::data;
                } else {
                    take_data(f, byte, out, n);
                }
                break;
        }
    }
    return n;
}

std::size_t release_held(Filter& f, uint8_t* out) {
    if (f.state != State::raw_iac) return 0;
    f.state = State::data;
    out[0] = kIac;
    return 1;
}

}  // namespace telnet
