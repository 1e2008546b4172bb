// kistron-door32: starts the door from a DOOR32.SYS drop file.
//
// A board that writes DOOR32.SYS leaves the caller's line open as a
// descriptor and names it in the file. This launcher turns the file into the
// door's own command line (-p handle, -r minutes, -n name) and replaces itself
// with the door through execv, so the board sees the door's exit code and no
// shell ever parses the caller's name. kistron-door reads the other drop
// files too; this one stays as boards have it configured.

#include <cstring>
#include <string>
#include <vector>

#include "door/drop_files.h"
#include "door/launch.h"
#include "common/tool_cli.h"

const ToolCli tool_cli = {
    "kistron-door32", "DOOR32.SYS [kistron-program]",
    "Starts the door for the caller that a board's DOOR32.SYS drop file describes:\n"
    "comm type (line 1), the open line's descriptor (line 2), the alias or the\n"
    "real name (lines 7 and 6) and the minutes left (line 9). The door is the\n"
    "kistron beside this launcher unless kistron-program names another.\n",
    "Exit codes: the door's own; 64 usage, 65 bad drop file, 66 drop file\n"
    "missing or unreadable, 69 the door cannot be started, 71 system error.\n"};

int main(int argc, char** argv) {
    // "--" lets a drop file's path start with '-'.
    std::vector<std::string> operands = read_arguments(argc, argv, {});
    if (operands.empty()) usage_error("the drop file is missing");
    if (operands.size() > 2) usage_error("too many arguments: " + operands[2]);
    const std::string path = operands[0];
    DropInfo drop;
    std::string error;
    if (!parse_drop_file(DropKind::kDoor32Sys, path, split_lines(read_drop_file(path)), drop,
                         error))
        fail(kExitData, error);

    std::string door = operands.size() == 2 ? operands[1] : beside_launcher("kistron");
    std::vector<std::string> arguments{door};
    if (drop.line == LineKind::kHandle) {
        // Checked after the drop file is closed, so its descriptor cannot pass for the line.
        keep_for_door(drop.handle, path + ": comm handle " + std::to_string(drop.handle));
        arguments.push_back("-p" + std::to_string(drop.handle));
    }
    arguments.push_back("-r" + std::to_string(drop.minutes));
    // Last and whole: the door joins following words into the name, and a
    // word of the name starting with '-' would otherwise end it.
    arguments.push_back("-n" + caller_name(drop, false));
    exec_door(door, arguments);
}
