// What the screens share to build their rows: the CP437 row patterns
// formatted with their fields, and message texts fitted into a field.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

// The patterns are CP437 constants made at compile time, not literals, so
// the compiler cannot check them against the arguments.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
template <typename... Args>
std::string format_row(const char* pattern, Args... args) {
    // A long name makes its row run long; the row grows to hold it.
    int length = std::snprintf(nullptr, 0, pattern, args...);
    if (length <= 0) return {};
    std::string row(static_cast<std::size_t>(length), '\0');
    std::snprintf(row.data(), row.size() + 1, pattern, args...);
    return row;
}
#pragma GCC diagnostic pop

// Message `number` fitted into `width` columns: mode 0 left, 2 centred.
std::string fitted_message(uint16_t number, uint16_t width, int16_t mode);

// A player's name as the screens show it. Names come from the command line
// and from the shared list, so they may hold control bytes; a terminal would
// obey those (an ESC starts a sequence), so every byte below 32 and DEL is
// shown as kNameStandIn instead, one column for one byte. The stored name
// keeps its bytes.
inline constexpr char kNameStandIn = '?';
std::string shown_name(const char* name);
