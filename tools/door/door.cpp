// kistron-door: starts the door for the caller a board describes in any
// of the common drop files, on whichever line the board hands over.
//
// The drop file gives the name, the minutes left, the node and, where the
// format has one, the line; an option can name the line instead (standard
// input and output, a descriptor, a connection back to the board). The
// launcher then replaces itself with the door (-p line, -r minutes, -n name),
// so the board sees the door's exit code and no shell parses the name.

#include <dirent.h>
#include <unistd.h>
#include <sys/socket.h>
#include <signal.h>
#include <fcntl.h>
#include <stdlib.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "drop_files.h"
#include "handover.h"
#include "launch.h"
#include "listen/relay.h"
#include "terminal_probe.h"
#include "common/tool_cli.h"
#include "platform/file_ops.h"

const ToolCli tool_cli = {
    "kistron-door",
    "[--node-dir DIR | DROPFILE] [--name alias|real] [--node N] "
    "[--stdio | --handle N | --connect [HOST:]PORT | --local] [--com-device PATH] "
    "[--translate auto|yes|no] [--no-probe] [--door PATH]",
    "Starts the door for the caller that a board's drop file describes: DOOR32.SYS,\n"
    "DOOR.SYS, DORINFO1.DEF (or DORINFOn.DEF) or CHAIN.TXT, named exactly or found\n"
    "in the node's directory. From it: the caller's name, the minutes left, the\n"
    "node (in the door's lines on standard error) and the line where the file\n"
    "has one (COM0 local, COMn the serial device, DOOR32.SYS's handle).\n",
    "Exit codes: the door's own; 64 usage, 65 bad drop file, 66 drop file missing\n"
    "or unreadable, 69 the door or its line cannot be started, 71 system error,\n"
    "76 the caller's terminal did not answer as an ANSI terminal.\n",
    "unknown option", "too many arguments: "};

namespace {

enum class Handover { kDropFile, kStdio, kHandle, kConnect, kLocal };
enum class Translate { kNo, kYes, kAuto };


struct Options {
    std::string drop_path;
    std::string node_dir;
    bool real_name = false;
    int node = 0;
    Handover handover = Handover::kDropFile;
    int handle = -1;
    std::string connect;
    std::string com_device;
    std::string door;
    bool probe = true;  // ask the caller's terminal before the door starts
    Translate translate = Translate::kNo;
};

void set_handover(Options& options, Handover handover, const std::string& option) {
    if (options.handover != Handover::kDropFile)
        usage_error(option + ": only one of --stdio, --handle, --connect and --local");
    options.handover = handover;
}

Options parse_options(int argc, char** argv) {
    Options options;
    auto handover = [&](Handover kind, const char* option) {
        return [&options, kind, option](const char*) { set_handover(options, kind, option); };
    };
    auto name = [&](const char* value) {
        if (std::strcmp(value, "alias") != 0 && std::strcmp(value, "real") != 0)
            usage_error(std::string("--name wants alias or real, not ") + value);
        options.real_name = std::strcmp(value, "real") == 0;
    };
    auto handle = [&](const char* value) {
        set_handover(options, Handover::kHandle, "--handle");
        options.handle = static_cast<int>(number_argument("--handle", value, 0, kMaxHandle));
    };
    auto connect = [&](const char* value) {
        set_handover(options, Handover::kConnect, "--connect");
        options.connect = value;
        std::string host, port;
        if (!split_host_port(value, host, port))
            usage_error(std::string("--connect wants PORT or HOST:PORT, not ") + value);
    };
    auto translate = [&](const char* value) {
        std::string how = value;
        if (how != "auto" && how != "yes" && how != "no")
            usage_error("--translate wants auto, yes or no, not " + how);
        options.translate = how == "auto" ? Translate::kAuto
                            : how == "yes" ? Translate::kYes
                                           : Translate::kNo;
    };
    std::vector<std::string> drop = read_arguments(
        argc, argv,
        {{"--node-dir", 0, "DIR",
          "find the drop file in DIR (DOOR32.SYS, DOOR.SYS,\n"
          "CHAIN.TXT, DORINFOn.DEF, in that order)",
          [&](const char* value) { options.node_dir = value; }},
         {"--name", 0, "alias|real",
          "which of the file's names the door gets (default alias;\n"
          "the other one when it is empty)",
          name},
         {"--node", 0, "N", "the node number, when the file has none or another",
          [&](const char* value) {
              options.node = static_cast<int>(number_argument("--node", value, 1, kMaxNode));
          }},
         {"--stdio", 0, nullptr, "the caller's line is standard input and output",
          handover(Handover::kStdio, "--stdio")},
         {"--handle", 0, "N", "the caller's line is the inherited descriptor N", handle},
         {"--connect", 0, "[HOST:]PORT",
          "connect to the board's temporary server (default host\n"
          "127.0.0.1) and play on that connection",
          connect},
         {"--local", 0, nullptr, "play on the console, whatever the file says",
          handover(Handover::kLocal, "--local")},
         {"--com-device", 0, "PATH",
          "the serial device for the file's COM port (default\n"
          "/dev/ttyS0 for COM1 and so on)",
          [&](const char* value) { options.com_device = value; }},
         {"--translate", 0, "auto|yes|no",
          "CP437 to UTF-8 and back between the door and a caller whose\n"
          "terminal speaks UTF-8: auto when the probe finds it does,\n"
          "yes always, no never (default)",
          translate},
         {"--no-probe", 0, nullptr,
          "do not ask the caller's terminal what it is before the door\n"
          "starts (a cursor position request, and with --translate auto\n"
          "a UTF-8 character)",
          [&](const char*) { options.probe = false; }},
         {"--door", 0, "PATH", "the program to start (default: kistron beside this one)",
          [&](const char* value) { options.door = value; }}},
        1);
    if (!options.probe && options.translate == Translate::kAuto)
        usage_error("--translate auto needs the probe: --no-probe leaves it nothing to go by");
    if (!drop.empty()) options.drop_path = drop[0];
    if (options.drop_path.empty() == options.node_dir.empty())
        usage_error(options.drop_path.empty() ? "the drop file is missing"
                                                   : "a drop file and --node-dir: name one");
    return options;
}

// The drop file in a node's directory: the formats that carry the most
// first; for DORINFOn.DEF the node's own, else DORINFO1.DEF.
std::string find_drop_file(const std::string& dir, int node, DropKind& kind) {
    std::vector<std::string> names;
    if (!list_names(dir, &names))
        fail(kExitNoInput, "cannot read the node directory " + dir + ": " + strerror(errno));
    const DropKind order[] = {DropKind::kDoor32Sys, DropKind::kDoorSys, DropKind::kChainTxt,
                              DropKind::kDorinfo};
    std::string best;
    int best_rank = 99;
    for (const std::string& name : names) {
        DropKind found;
        int file_node = 0;
        if (!drop_kind_of(name, found, file_node)) continue;
        int rank = static_cast<int>(std::find(std::begin(order), std::end(order), found) -
                                    std::begin(order)) * 3;
        if (found == DropKind::kDorinfo) {
            if (node != 0 && file_node == node) rank += 0;
            else if (file_node == 1) rank += 1;
            else continue;
        }
        // Two spellings of one name (DOOR.SYS, door.sys): the first in name order.
        if (rank < best_rank || (rank == best_rank && best > name)) {
            best_rank = rank;
            best = name;
            kind = found;
        }
    }
    if (best.empty())
        fail(kExitNoInput, "no drop file in " + dir +
                                      " (DOOR32.SYS, DOOR.SYS, CHAIN.TXT, DORINFO1.DEF)");
    return dir + (dir.ends_with('/') ? "" : "/") + best;
}

}  // namespace

int main(int argc, char** argv) {
    Options options = parse_options(argc, argv);

    DropKind kind = DropKind::kDoor32Sys;
    int name_node = 0;
    std::string path = options.drop_path;
    if (path.empty()) {
        path = find_drop_file(options.node_dir, options.node, kind);
    } else {
        std::string base = path.substr(path.rfind('/') + 1);
        if (!drop_kind_of(base, kind, name_node))
            usage_error("cannot tell the format from the name " + base +
                                 " (DOOR32.SYS, DOOR.SYS, CHAIN.TXT, DORINFOn.DEF)");
    }
    std::string data = read_drop_file(path);
    if (kind == DropKind::kDorinfo) drop_kind_of(path.substr(path.rfind('/') + 1), kind, name_node);

    DropInfo drop;
    std::string error;
    if (!parse_drop_file(kind, path, split_lines(data), drop, error)) fail(kExitData, error);
    int node = options.node != 0 ? options.node : drop.node != 0 ? drop.node : name_node;
    if (node != 0) {
        // The door names the node in its lines for the sysop, and so do we.
        setenv("KISTRON_NODE", std::to_string(node).c_str(), 1);
        fail_prefix() += ": node " + std::to_string(node);
    }

    int line = -1;
    switch (options.handover) {
    case Handover::kStdio: line = line_from_stdio(); break;
    case Handover::kHandle:
        line = options.handle;
        keep_for_door(line, "--handle " + std::to_string(line));
        break;
    case Handover::kConnect: line = line_by_connect(options.connect); break;
    case Handover::kLocal: break;
    case Handover::kDropFile:
        if (drop.line == LineKind::kHandle) {
            // Checked after the drop file is closed, so its descriptor cannot pass for the line.
            keep_for_door(drop.handle, path + ": comm handle " + std::to_string(drop.handle));
            line = drop.handle;
        } else if (drop.line == LineKind::kComPort) {
            line = line_from_com_port(drop.com_port, options.com_device);
        }
        break;
    }
    if (line >= 0) keep_for_door(line, "the line");

    // The caller's terminal, asked on the line before the door has it.
    bool translating = line >= 0 && options.translate == Translate::kYes;
    if (line >= 0 && options.probe) {
        TerminalKind terminal =
            probe_terminal(line, options.translate == Translate::kAuto, kProbeMs);
        if (terminal == TerminalKind::kHungUp) fail(kExitUnavailable, "the caller hung up at once");
        if (terminal == TerminalKind::kNoAnswer) {
            ssize_t told = write(line, kNeedsAnsi, std::strlen(kNeedsAnsi));
            (void)told;  // the caller may be gone as well
            fail(kExitNoAnsi, "the caller's terminal did not answer as an ANSI terminal");
        }
        if (terminal == TerminalKind::kAnsiUtf8 && options.translate == Translate::kAuto)
            translating = true;
    }
    // A relay between the caller and the door's own end of a socket pair.
    int caller = -1;
    if (translating) {
        int pair[2];
        if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) < 0)
            fail(kExitOsError, std::string("socketpair: ") + std::strerror(errno));
        caller = line;
        line = pair[1];
        keep_for_door(line, "the door's line");
        pid_t relay_pid = fork();
        if (relay_pid < 0) fail(kExitOsError, std::string("fork: ") + std::strerror(errno));
        if (relay_pid > 0) {
            // The launcher stays as the relay; the child becomes the door.
            close(pair[1]);
            fcntl(caller, F_SETFD, FD_CLOEXEC);
            signal(SIGPIPE, SIG_IGN);
            return relay_door(caller, pair[0], relay_pid);
        }
        close(pair[0]);
        close(caller);
    }

    std::string door = options.door.empty() ? beside_launcher("kistron") : options.door;
    std::vector<std::string> arguments{door};
    if (line >= 0) arguments.push_back("-p" + std::to_string(line));
    arguments.push_back("-r" + std::to_string(drop.minutes));
    // Last and whole: the door joins following words into the name, and a
    // word of the name starting with '-' would otherwise end it.
    arguments.push_back("-n" + caller_name(drop, options.real_name));
    exec_door(door, arguments);
}
