#include "translate.h"

#include "platform/cp437.h"

namespace {

constexpr unsigned char kEsc = 27;
constexpr unsigned char kIac = 255;
constexpr std::size_t kMostParameters = 32;  // more is no sequence the door sends

bool is_control(unsigned char byte) {
    return byte == 0 || byte == 7 || byte == 8 || byte == 9 || byte == 10 || byte == 13 ||
           byte == kEsc;
}

void put_text(unsigned char byte, std::string* out) {
    if (is_control(byte)) {
        out->push_back(static_cast<char>(byte));
        return;
    }
    char utf8[4];
    out->append(utf8, static_cast<std::size_t>(cp437::glyph_to_utf8(byte, utf8)));
}

}  // namespace

void translate_output(OutputTranslation& state, const char* bytes, std::size_t size,
                      std::string* out) {
    using State = OutputTranslation::State;
    for (std::size_t i = 0; i < size; ++i) {
        auto byte = static_cast<unsigned char>(bytes[i]);
        switch (state.state) {
        case State::telnet:
            // The door sends no telnet command of its own: only the doubled 255.
            state.state = State::text;
            put_text(kIac, out);
            if (byte != kIac) --i;  // a lone 255 after all: the byte is read again
            continue;
        case State::escape:
            out->push_back(static_cast<char>(byte));
            state.parameters.clear();
            state.state = byte == '[' ? State::csi : State::text;
            continue;
        case State::csi:
            if (byte >= 0x20 && byte <= 0x3F) {
                out->push_back(static_cast<char>(byte));
                if (state.parameters.size() < kMostParameters)
                    state.parameters.push_back(static_cast<char>(byte));
                continue;
            }
            state.state = State::text;
            if (byte >= 0x40 && byte <= 0x7E) {
                out->push_back(static_cast<char>(byte));
                if (byte == 'J' && state.parameters == "2") out->append("\x1b[H");
                continue;
            }
            break;  // not part of a sequence: the byte stands for itself
        case State::text:
            break;
        }
        if (byte == kEsc) {
            out->push_back(static_cast<char>(byte));
            state.state = State::escape;
        } else if (byte == kIac && state.telnet) {
            state.state = State::telnet;
        } else {
            put_text(byte, out);
        }
    }
}

namespace {

// Ends a UTF-8 character that was not completed: its bytes pass as they are.
void flush_pending(InputTranslation& state, std::string* out) {
    out->append(state.pending);
    state.pending.clear();
    state.missing = 0;
}

void finish_character(InputTranslation& state, std::string* out) {
    const auto* in = reinterpret_cast<const unsigned char*>(state.pending.data());
    int extra = static_cast<int>(state.pending.size()) - 1;
    long cp = in[0] & (0x3F >> extra);
    for (int k = 1; k <= extra; ++k) cp = (cp << 6) | (in[k] & 0x3F);
    constexpr long kShortest[] = {0, 0x80, 0x800, 0x10000};
    if (cp < kShortest[extra] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
        flush_pending(state, out);
        return;
    }
    int byte = cp437::byte_of_code_point(cp);
    out->push_back(byte < 0 ? '?' : static_cast<char>(byte));
    state.pending.clear();
}

}  // namespace

void translate_input(InputTranslation& state, const char* bytes, std::size_t size,
                     std::string* out) {
    using Telnet = InputTranslation::Telnet;
    for (std::size_t i = 0; i < size; ++i) {
        auto byte = static_cast<unsigned char>(bytes[i]);
        switch (state.telnet) {
        case Telnet::command:
            out->push_back(static_cast<char>(byte));
            state.telnet = byte == 250                ? Telnet::sub
                           : byte >= 251 && byte <= 254 ? Telnet::option
                                                        : Telnet::none;
            continue;
        case Telnet::option:
            out->push_back(static_cast<char>(byte));
            state.telnet = Telnet::none;
            continue;
        case Telnet::sub:
            out->push_back(static_cast<char>(byte));
            if (byte == kIac) state.telnet = Telnet::sub_iac;
            continue;
        case Telnet::sub_iac:
            out->push_back(static_cast<char>(byte));
            state.telnet = byte == 240 ? Telnet::none : Telnet::sub;  // IAC SE ends it
            continue;
        case Telnet::none:
            break;
        }
        if (state.missing > 0) {
            if ((byte & 0xC0) == 0x80) {
                state.pending.push_back(static_cast<char>(byte));
                if (--state.missing == 0) finish_character(state, out);
                continue;
            }
            flush_pending(state, out);
        }
        if (byte == kIac) {
            out->push_back(static_cast<char>(byte));
            state.telnet = Telnet::command;
            state.telnet_seen = true;
        } else if (byte >= 0xC2 && byte <= 0xF4) {
            state.pending.assign(1, static_cast<char>(byte));
            state.missing = byte >= 0xF0 ? 3 : byte >= 0xE0 ? 2 : 1;
        } else {
            out->push_back(static_cast<char>(byte));
        }
    }
}
