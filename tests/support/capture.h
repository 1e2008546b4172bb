// Captures the local copy of the output stream, for byte-exact tests.
#pragma once

#include <string>

// Starts a fresh capture: the output state back to its start, the local
// copy going into captured().
void start_capture();
std::string& captured();
// Returns what was captured since the last take and clears it.
std::string take_captured();

// The bytes with ESC and other control bytes spelled out, for failure messages.
std::string escaped(const std::string& bytes);
