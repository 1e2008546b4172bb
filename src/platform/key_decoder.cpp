#include "platform/key_decoder.h"

#include <cstring>

#include "platform/cp437.h"
#include "platform/scan_codes.h"

namespace {

enum State { kGround, kEsc, kCsi, kCsiBracket, kSs3, kUtf8 };

constexpr uint8_t kExtended = kPrefixGrey;
constexpr uint8_t kFunction = kPrefixFunction;
constexpr uint8_t kUnknown = '?';

void emit(ConsoleCodes& out, uint8_t code) {
    if (out.count < static_cast<int>(sizeof out.code)) out.code[out.count++] = code;
}

void emit_key(ConsoleCodes& out, uint8_t prefix, uint8_t scan) {
    emit(out, prefix);
    emit(out, scan);
}

void reset(KeyDecoder& d) {
    d.state = kGround;
    d.len = 0;
    d.overlong = false;
    d.utf8_left = 0;
}

// Scan codes of Alt with the letter keys, 'a'..'z'.
constexpr uint8_t kAltLetter[26] = {30, 48, 46, 32, 18, 33, 34, 35, 23, 36, 37, 38, 50,
                                    49, 24, 25, 16, 19, 31, 20, 22, 47, 17, 45, 21, 44};

void alt_key(uint8_t byte, ConsoleCodes& out) {
    if (byte >= 'a' && byte <= 'z')
        emit_key(out, kFunction, kAltLetter[byte - 'a']);
    else if (byte >= 'A' && byte <= 'Z')
        emit_key(out, kFunction, kAltLetter[byte - 'A']);
    else if (byte >= '1' && byte <= '9')
        emit_key(out, kFunction, static_cast<uint8_t>(kScanAlt1 + byte - '1'));
    else if (byte == '0')
        emit_key(out, kFunction, kScanAlt0);
    else
        emit(out, kUnknown);
}

// Cursor and editing keys by their final byte: CSI x or SS3 x, no parameters.
bool letter_key(uint8_t final, ConsoleCodes& out) {
    switch (final) {
        case 'A': emit_key(out, kExtended, kScanUp); return true;
        case 'B': emit_key(out, kExtended, kScanDown); return true;
        case 'C': emit_key(out, kExtended, kScanRight); return true;
        case 'D': emit_key(out, kExtended, kScanLeft); return true;
        case 'H': emit_key(out, kExtended, kScanHome); return true;
        case 'F': emit_key(out, kExtended, kScanEnd); return true;
    }
    return false;
}

// CSI n ~, the vt forms of the editing and function keys.
bool tilde_key(int n, ConsoleCodes& out) {
    switch (n) {
        case 1: case 7: emit_key(out, kExtended, kScanHome); return true;
        case 4: case 8: emit_key(out, kExtended, kScanEnd); return true;
        case 2: emit_key(out, kExtended, kScanIns); return true;
        case 3: emit_key(out, kExtended, kScanDel); return true;
        case 5: emit_key(out, kExtended, kScanPgUp); return true;
        case 6: emit_key(out, kExtended, kScanPgDn); return true;
        case 23: emit_key(out, kFunction, kScanF11); return true;
        case 24: emit_key(out, kFunction, kScanF12); return true;
    }
    if (n >= 11 && n <= 15) {  // F1..F5
        emit_key(out, kFunction, static_cast<uint8_t>(kScanF1 + n - 11));
        return true;
    }
    if (n >= 17 && n <= 21) {  // F6..F10
        emit_key(out, kFunction, static_cast<uint8_t>(kScanF1 + 5 + n - 17));
        return true;
    }
    return false;
}

void finish_csi(KeyDecoder& d, uint8_t final, ConsoleCodes& out) {
    bool known = false;
    if (!d.overlong) {
        if (d.len == 0) {
            known = letter_key(final, out);
            if (!known && final == 'Z') {
                emit_key(out, kFunction, kScanShiftTab);
                known = true;
            }
        } else if (final == '~' && d.len <= 2) {
            int n = 0;
            bool digits = true;
            for (int i = 0; i < d.len; ++i) {
                if (d.seq[i] < '0' || d.seq[i] > '9') digits = false;
                n = n * 10 + (d.seq[i] - '0');
            }
            known = digits && tilde_key(n, out);
        }
    }
    if (!known) emit(out, kUnknown);
    reset(d);
}

void finish_ss3(KeyDecoder& d, uint8_t final, ConsoleCodes& out) {
    bool known = false;
    if (d.len == 0) {
        known = letter_key(final, out);
        if (!known && final >= 'P' && final <= 'S') {
            emit_key(out, kFunction, static_cast<uint8_t>(kScanF1 + final - 'P'));
            known = true;
        }
    }
    if (!known) emit(out, kUnknown);
    reset(d);
}

// A character typed in a UTF-8 terminal, as its code page 437 byte.
void emit_code_point(uint32_t cp, ConsoleCodes& out) {
    for (int k = 0; k < 128; ++k)
        if (cp437::kHigh[k] == cp) {
            // 224 would read as the prefix of a grey key.
            emit(out, k + 128 == kExtended ? kUnknown : static_cast<uint8_t>(128 + k));
            return;
        }
    emit(out, kUnknown);
}

void ground(KeyDecoder& d, uint8_t byte, ConsoleCodes& out) {
    if (byte == 27) {
        d.state = kEsc;
    } else if (byte == 127) {
        emit(out, 8);  // the Backspace key of most terminals
    } else if (byte == 0) {
        emit_key(out, kFunction, kScanCtrl2);
    } else if (byte < 128) {
        emit(out, byte);
    } else if (!d.utf8) {
        emit(out, byte == kExtended ? kUnknown : byte);
    } else if (byte >= 0xC2 && byte <= 0xF4) {
        d.state = kUtf8;
        d.utf8_left = byte >= 0xF0 ? 3 : byte >= 0xE0 ? 2 : 1;
        d.code_point = byte & (0x3Fu >> d.utf8_left);
    } else {
        emit(out, kUnknown);  // a stray continuation byte
    }
}

}  // namespace

void decode_byte(KeyDecoder& d, uint8_t byte, ConsoleCodes& out) {
    switch (d.state) {
        case kGround:
            ground(d, byte, out);
            return;
        case kEsc:
            if (byte == '[') {
                d.state = kCsi;
            } else if (byte == 'O') {
                d.state = kSs3;
            } else if (byte == 27) {
                emit(out, 27);  // the first ESC was the Esc key; a new one starts
            } else {
                reset(d);
                alt_key(byte, out);
            }
            return;
        case kCsi:
        case kSs3:
            if (d.state == kCsi && d.len == 0 && byte == '[') {
                d.state = kCsiBracket;
            } else if (byte >= 0x20 && byte <= 0x3F) {
                if (d.len < static_cast<int>(sizeof d.seq))
                    d.seq[d.len++] = byte;
                else
                    d.overlong = true;
            } else if (byte >= 0x40 && byte <= 0x7E) {
                if (d.state == kCsi)
                    finish_csi(d, byte, out);
                else
                    finish_ss3(d, byte, out);
            } else {
                // Not part of any sequence: the sequence so far is one
                // unknown key, and the byte starts afresh.
                emit(out, kUnknown);
                reset(d);
                ground(d, byte, out);
            }
            return;
        case kCsiBracket:  // the Linux console's F1..F5: ESC [ [ A..E
            reset(d);
            if (byte >= 'A' && byte <= 'E')
                emit_key(out, kFunction, static_cast<uint8_t>(kScanF1 + byte - 'A'));
            else
                emit(out, kUnknown);
            return;
        case kUtf8:
            if ((byte & 0xC0) != 0x80) {
                emit(out, kUnknown);
                reset(d);
                ground(d, byte, out);
                return;
            }
            d.code_point = (d.code_point << 6) | (byte & 0x3Fu);
            if (--d.utf8_left == 0) {
                reset(d);
                emit_code_point(d.code_point, out);
            }
            return;
    }
}

void decode_timeout(KeyDecoder& d, int ms_since_last_byte, ConsoleCodes& out) {
    if (d.state == kGround || ms_since_last_byte < kEscTimeoutMs) return;
    emit(out, d.state == kEsc ? 27 : kUnknown);
    reset(d);
}

bool decode_pending(const KeyDecoder& d) { return d.state != kGround; }
