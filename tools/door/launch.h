// What the door launchers share: the drop file read within a size bound,
// the door found beside the launcher, and the door started in the
// launcher's place. A failure is tool_cli.h's fail().
#pragma once

#include <string>
#include <vector>

// The whole file; a missing or unreadable one fails with 66, one too large
// for a drop file with 65.
std::string read_drop_file(const std::string& path);

// `name` in the folder of the running program.
std::string beside_launcher(const char* name);

// Makes sure `fd` is open and survives the exec; `what` names it in the
// failure (65), for example "PATH: comm handle 9".
void keep_for_door(int fd, const std::string& what);

// Replaces the launcher with the door; fails with 69 when it cannot start.
[[noreturn]] void exec_door(const std::string& door, std::vector<std::string> arguments);
