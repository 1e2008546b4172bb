// The drop files boards write for a door, parsed without touching the
// system: DOOR32.SYS, DOOR.SYS (the 52-line form and the older 31-line
// one), DORINFO1.DEF / DORINFOn.DEF and CHAIN.TXT. Lines end in LF or CR LF;
// a missing last line end, blanks around a value and lower-case keywords
// are accepted.
#pragma once

#include <climits>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

enum class DropKind { kDoor32Sys, kDoorSys, kDorinfo, kChainTxt };

// Where the caller is, as the file tells it.
enum class LineKind { kLocal, kHandle, kComPort };

// The door keeps its handle in 16 bits and computes minutes × 60 in 32 bits.
inline constexpr long long kMaxHandle = 65535;
inline constexpr long long kMaxMinutes = INT32_MAX / 60;
inline constexpr long long kMaxNode = 65535;

struct DropInfo {
    LineKind line = LineKind::kLocal;
    int handle = -1;        // kHandle: an open descriptor the board left to the door
    int com_port = 0;       // kComPort: 1 for COM1
    std::string real_name;  // no control bytes, trimmed; may be empty
    std::string alias;      // the same; empty where the format has none
    long long minutes = 0;  // 0 .. kMaxMinutes
    int node = 0;           // 0: the file does not tell
};

// The format a file's name stands for (case does not matter); false for a
// name that is none of them. A DORINFOn.DEF gives its node number in `node`.
bool drop_kind_of(std::string_view file_name, DropKind& kind, int& node);

const char* drop_kind_name(DropKind kind);

std::vector<std::string> split_lines(std::string_view data);

// Fills `info` from the file's lines. On a file that cannot be used returns
// false and says why in `error`, which begins with `path` and names the line.
bool parse_drop_file(DropKind kind, const std::string& path,
                     const std::vector<std::string>& lines, DropInfo& info, std::string& error);

// The caller's name: the alias unless `real` asks for the real name; the
// other one when the chosen one is empty.
std::string caller_name(const DropInfo& info, bool real);
