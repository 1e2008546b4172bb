// Runs a door launcher as a board starts a door: the far end of a socket
// pair as the caller's line inherited at kLineHandle, nothing else open
// beyond the standard three; a fake door that reports what it got.
#pragma once

#include <string>
#include <vector>

// Where the caller's line is in the launcher, and a number that is not open there.
inline constexpr int kLineHandle = 9;
inline constexpr int kClosedHandle = 10;

// Prints its arguments one per line (and the node the launcher told it,
// when it told one), then proves it inherited the line by writing to the
// descriptor that -p names.
extern const char* const kReportingDoor;

struct LauncherRun {
    int code = -1;
    std::string out;
    std::string err;
    std::string line;  // what arrived at the test's end of the caller's line
};

// The first `count` lines of a drop file, as a board that wrote too little would.
std::string first_lines(const std::string& text, int count);

// `stdio_line`: the caller's line is also standard input and output.
LauncherRun run_launcher(const std::string& program, const std::vector<std::string>& args,
                         bool stdio_line = false);
