// What a board's terminal translation does for a modern client, on the
// stream between the door and the caller: the door still sends and gets
// exact CP437, the client sees and sends UTF-8.
//
// Door to client: ANSI escape sequences pass as they are, except that a
// clear screen (ESC[2J) is followed by a home (ESC[H), since today's
// terminals leave the cursor where it was and the screens expect it at the
// top left. The controls the screens use (NUL, BEL, BS, TAB, LF, CR, ESC)
// stay controls; every other byte is a character and becomes the UTF-8 of
// what a CP437 terminal shows, the pictographs of 1..31 and 127 included.
// Towards a telnet client the door doubles byte 255; the pair is one 255.
//
// Client to door: telnet commands pass untouched for the door's own filter;
// a UTF-8 character CP437 has becomes its CP437 byte, one it lacks becomes
// "?", and bytes that are not UTF-8 pass as they are.
#pragma once

#include <cstddef>
#include <string>

struct OutputTranslation {
    enum class State { text, escape, csi, telnet } state = State::text;
    std::string parameters;  // of the control sequence being read, cut short
    bool telnet = false;     // the client speaks telnet, so the door doubles 255
};

// Appends the translation of `size` bytes of the door's output to `out`.
// Sequences may be split anywhere between calls.
void translate_output(OutputTranslation& state, const char* bytes, std::size_t size,
                      std::string* out);

struct InputTranslation {
    enum class Telnet { none, command, option, sub, sub_iac } telnet = Telnet::none;
    std::string pending;  // the bytes of a UTF-8 character not yet whole
    int missing = 0;      // continuation bytes it still needs
    bool telnet_seen = false;
};

// Appends the translation of `size` bytes typed at the client to `out`.
void translate_input(InputTranslation& state, const char* bytes, std::size_t size,
                     std::string* out);
