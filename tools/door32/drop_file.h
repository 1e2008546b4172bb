// DOOR32.SYS, the drop file a board writes for a door: the lines the
// launcher uses, parsed without touching the system.
//
// Lines used (1-based): 1 comm type (0 local, 1 serial, 2 telnet), 2 the open
// descriptor, 6 real name, 7 alias (preferred), 9 minutes left. LF or CR LF.
#pragma once

#include <climits>
#include <string>
#include <string_view>
#include <vector>

enum CommType { kLocal = 0, kSerial = 1, kTelnet = 2 };

// The door keeps its handle in 16 bits and computes minutes × 60 in 32 bits.
inline constexpr long long kMaxHandle = 65535;
inline constexpr long long kMaxMinutes = INT32_MAX / 60;

struct DropFile {
    int comm_type = kLocal;
    int handle = -1;        // only for a serial or telnet line
    long long minutes = 0;  // 0 .. kMaxMinutes
    std::string name;       // no control bytes, trimmed, never empty
};

std::vector<std::string> split_lines(std::string_view data);

// Fills `drop` from the file's lines. On a malformed file returns false and
// says why in `error`, which begins with `path`.
bool parse_drop_file(const std::string& path, const std::vector<std::string>& lines,
                     DropFile& drop, std::string& error);
