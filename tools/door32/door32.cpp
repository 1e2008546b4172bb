// kistron-door32: starts the door from a DOOR32.SYS drop file.
//
// A board that writes DOOR32.SYS leaves the caller's line open as a
// descriptor and names it in the file. This launcher turns the file into the
// door's own command line (-p handle, -r minutes, -n name) and replaces itself
// with the door through execv, so the board sees the door's exit code and no
// shell ever parses the caller's name.

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "drop_file.h"
#include "tool_cli.h"

namespace {

// A drop file is a dozen short lines; anything this big is not one.
constexpr size_t kMaxFileSize = 64 * 1024;

const char* program = "kistron-door32";

const ToolCli cli = {
    "kistron-door32", "DOOR32.SYS [kistron-program]",
    "Starts the door for the caller that a board's DOOR32.SYS drop file describes:\n"
    "comm type (line 1), the open line's descriptor (line 2), the alias or the\n"
    "real name (lines 7 and 6) and the minutes left (line 9). The door is the\n"
    "kistron beside this launcher unless kistron-program names another.\n"
    "Exit codes: the door's own; 64 usage, 65 bad drop file, 66 drop file\n"
    "missing or unreadable, 69 the door cannot be started, 71 system error.\n"};

[[noreturn]] void fail(int code, const std::string& text) {
    std::fprintf(stderr, "%s: %s\n", program, text.c_str());
    std::exit(code);
}

std::string read_file(const char* path) {
    int fd = open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) fail(kExitNoInput, std::string("cannot open ") + path + ": " + strerror(errno));
    std::string data;
    char buffer[4096];
    for (;;) {
        ssize_t got = read(fd, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0)
            fail(kExitNoInput, std::string("cannot read ") + path + ": " + strerror(errno));
        if (got == 0) break;
        data.append(buffer, static_cast<size_t>(got));
        if (data.size() > kMaxFileSize)
            fail(kExitData, std::string(path) + ": too large for a drop file");
    }
    close(fd);
    return data;
}

std::string door_beside_launcher() {
    char self[PATH_MAX];
    ssize_t length = readlink("/proc/self/exe", self, sizeof self - 1);
    if (length < 0) fail(kExitOsError, std::string("cannot find myself: ") + strerror(errno));
    std::string path(self, static_cast<size_t>(length));
    size_t slash = path.rfind('/');
    return path.substr(0, slash == std::string::npos ? 0 : slash + 1) + "kistron";
}

}  // namespace

int main(int argc, char** argv) {
    // "--" lets a drop file's path start with '-'.
    std::vector<const char*> operands;
    bool options_end = false;
    for (int i = 1; i < argc; ++i) {
        if (!options_end && is_help(argv[i])) show_help(cli);
        if (!options_end && std::strcmp(argv[i], "--") == 0) {
            options_end = true;
        } else if (!options_end && argv[i][0] == '-' && argv[i][1] != '\0') {
            usage_error(cli, std::string("unknown option ") + argv[i]);
        } else {
            operands.push_back(argv[i]);
        }
    }
    if (operands.empty()) usage_error(cli, "the drop file is missing");
    if (operands.size() > 2) usage_error(cli, std::string("too many arguments: ") + operands[2]);
    const char* path = operands[0];
    DropFile drop;
    std::string error;
    if (!parse_drop_file(path, split_lines(read_file(path)), drop, error)) fail(kExitData, error);

    if (drop.comm_type != kLocal) {
        // Checked after the drop file is closed, so its descriptor cannot pass for the line.
        int flags = fcntl(drop.handle, F_GETFD);
        if (flags < 0)
            fail(kExitData, std::string(path) + ": comm handle " + std::to_string(drop.handle) +
                                " is not an open descriptor");
        if ((flags & FD_CLOEXEC) && fcntl(drop.handle, F_SETFD, flags & ~FD_CLOEXEC) < 0)
            fail(kExitOsError, std::string("cannot keep the comm handle open: ") + strerror(errno));
    }

    std::string door = operands.size() == 2 ? operands[1] : door_beside_launcher();
    std::vector<std::string> arguments{door};
    if (drop.comm_type != kLocal) arguments.push_back("-p" + std::to_string(drop.handle));
    arguments.push_back("-r" + std::to_string(drop.minutes));
    // Last and whole: the door joins following words into the name, and a
    // word of the name starting with '-' would otherwise end it.
    arguments.push_back("-n" + drop.name);

    std::vector<char*> pointers;
    for (auto& argument : arguments) pointers.push_back(argument.data());
    pointers.push_back(nullptr);
    execv(door.c_str(), pointers.data());
    fail(kExitUnavailable, "cannot start " + door + ": " + strerror(errno));
}
