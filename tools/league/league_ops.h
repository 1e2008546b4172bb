// The league's commands on a door directory (the current directory): each
// takes the store's lock, reads the league file and the store, and reports
// every problem as one line on standard error. They return the tool's exit
// code.
#pragma once

#include <string>
#include <vector>

#include "league_file.h"
#include "merge.h"

namespace league {

// Beside the sysexits codes of tool_cli.h.
inline constexpr int kExitRefused = 1;  // import: a packet went to the bad folder

struct Options {
    bool force = false;     // keygen: replace an existing key
    std::string to;         // export: write the packet into this folder
    int top = 10;           // bulletin
    std::string ansi, text; // bulletin files
    int busy_wait_ms = 10000;  // how long a busy outbound or lock is waited for
};

int keygen_command(const Options& options);
int export_command(const Options& options);
int import_command(const std::string& dir, const Options& options);
int season_command(const Options& options);
int list_command(const Options& options);
int bulletin_command(const Options& options);

}  // namespace league
