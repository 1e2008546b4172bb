// kistron-league: a league of boards. Each board exports its door's list as a
// signed packet, the boards' mailers carry the packets, and each board imports
// what arrives into the league's list and writes it as bulletins.

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "common/shown_text.h"
#include "common/tool_cli.h"
#include "highscore/highscore.h"
#include "messages/catalogue_file.h"
#include "messages/messages.h"
#include "league_ops.h"
#include "platform/file_ops.h"

const ToolCli tool_cli = {
    "kistron-league",
    "[--dir DIR] keygen [--force] | export [--to FOLDER] | import FOLDER | list | "
    "bulletin [--top N] [--ansi FILE] [--text FILE] | season",
    "A league of boards on the league file kistron.league of a door directory (DIR,\n"
    "default the current directory); the door's list kistron.scr is only read.\n"
    "  keygen        make this board's key pair: the secret key kistron.league.key,\n"
    "                readable by its owner only, and the public key on standard\n"
    "                output for the member lines (--force replaces a key)\n"
    "  export        sign a packet of the door's list and put it, with its\n"
    "                file-attach line, into the mailer's outbound for the hub (or\n"
    "                every member); --to FOLDER writes it into FOLDER instead\n"
    "  import FOLDER check every packet in FOLDER (a mailer's inbound) and merge it;\n"
    "                one that fails a check goes to FOLDER/bad with a line saying why\n"
    "  list          the league's list: rank, last level solved, steps, board, name\n"
    "  bulletin      the top N players (default 10) as an ANSI bulletin in CP437\n"
    "                (--ansi FILE) and as plain text (--text FILE)\n"
    "  season        at the hub: start the next season and tell every member\n"
    "Options:\n",
    "Exit codes: 0 done, 1 a packet was refused (import) or this board is not the\n"
    "hub (season), 64 usage, 65 a bad league file or key, 66 a file is missing or\n"
    "cannot be read, 73 a file cannot be created, 74 a file cannot be written,\n"
    "75 another run holds the league, or the mailer is busy (the packet waits).\n"};

namespace {

struct Command {
    std::string dir;
    std::string name;
    std::vector<std::string> operands;
    league::Options options;
    std::vector<std::string> options_given;
};

Command parse_command(int argc, char** argv) {
    Command command;
    auto given = [&](const char* option) { command.options_given.push_back(option); };
    // A folder or file named by nothing would be the current directory.
    auto path = [](const char* option, const char* value) {
        if (*value == '\0') usage_error(std::string(option) + " needs a value");
        return std::string(value);
    };
    std::vector<std::string> words = read_arguments(
        argc, argv,
        {{"--dir", 0, "DIR", "the door directory (default .)", [&](const char* value) { command.dir = path("--dir", value); }},
         {"--force", 0, nullptr, "keygen: replace the key there is",
          [&](const char*) {
              given("--force");
              command.options.force = true;
          }},
         {"--to", 0, "FOLDER", "export: write the packet into FOLDER",
          [&](const char* value) {
              given("--to");
              command.options.to = path("--to", value);
          }},
         {"--top", 0, "N", "bulletin: how many players (default 10)",
          [&](const char* value) {
              given("--top");
              command.options.top = static_cast<int>(number_argument("--top", value, 1, 1000));
          }},
         {"--ansi", 0, "FILE", "bulletin: the ANSI bulletin in CP437",
          [&](const char* value) {
              given("--ansi");
              command.options.ansi = path("--ansi", value);
          }},
         {"--text", 0, "FILE", "bulletin: the plain text bulletin",
          [&](const char* value) {
              given("--text");
              command.options.text = path("--text", value);
          }}});
    if (!words.empty()) {
        command.name = words[0];
        command.operands.assign(words.begin() + 1, words.end());
    }

    struct Known {
        const char* name;
        std::size_t operands;
        std::vector<std::string> options;
    };
    const Known known[] = {{"keygen", 0, {"--force"}},
                           {"export", 0, {"--to"}},
                           {"import", 1, {}},
                           {"list", 0, {}},
                           {"bulletin", 0, {"--top", "--ansi", "--text"}},
                           {"season", 0, {}}};
    if (command.name.empty()) usage_error("a command is missing");
    const Known* found = nullptr;
    for (const Known& k : known)
        if (command.name == k.name) found = &k;
    if (found == nullptr) usage_error("unknown command " + command.name);
    if (command.operands.size() < found->operands) usage_error(command.name + " wants a folder");
    if (command.operands.size() > found->operands)
        usage_error("too many arguments: " + command.operands[found->operands]);
    for (const std::string& option : command.options_given) {
        bool allowed = false;
        for (const std::string& o : found->options) allowed = allowed || o == option;
        if (!allowed) usage_error(option + " does not belong to " + command.name);
    }
    if (command.name == "bulletin" && command.options.ansi.empty() && command.options.text.empty())
        usage_error("bulletin wants --ansi FILE, --text FILE or both");
    return command;
}

bool same_file(const std::string& a, const std::string& b) {
    struct stat first, second;
    return file_ops.stat(a.c_str(), &first) == 0 && file_ops.stat(b.c_str(), &second) == 0 &&
           first.st_dev == second.st_dev && first.st_ino == second.st_ino;
}

}  // namespace

int main(int argc, char** argv) {
    Command command = parse_command(argc, argv);
    // Paths given on the command line are taken from where the tool started.
    std::vector<std::string*> paths = {&command.options.ansi, &command.options.text, &command.options.to};
    if (command.name == "import") paths.push_back(&command.operands[0]);
    if (!command.dir.empty()) {
        std::string from = current_directory();
        if (from.empty()) from.assign(1, '.');  // not = ".": GCC 12 warns wrongly in Release
        if (file_ops.chdir(command.dir.c_str()) != 0)
            fail(kExitNoInput, command.dir + ": cannot use it: " + std::strerror(errno));
        for (std::string* path : paths)
            if (!path->empty() && (*path)[0] != '/') *path = from + "/" + *path;
    }
    for (const std::string* path : {&command.options.ansi, &command.options.text}) {
        if (path->empty()) continue;
        if (same_file(*path, highscore_list_path()) || same_file(*path, "kistron.league"))
            fail(kExitCantCreate, *path + ": is the door's list or the league file; not written");
    }

    // How long a run waits for another run's lock or the mailer's busy flag.
    if (const char* wait = std::getenv("KISTRON_LEAGUE_WAIT")) {
        char* end = nullptr;
        errno = 0;
        long seconds = std::strtol(wait, &end, 10);
        if (*wait == '\0' || *end != '\0' || errno != 0 || seconds < 0 || seconds > 600)
            std::fprintf(stderr, "%s: KISTRON_LEAGUE_WAIT=%s is no number of seconds from 0 to 600; 10 is used\n",
                         tool_cli.program, text_for_sysop(wait).c_str());
        else
            command.options.busy_wait_ms = static_cast<int>(seconds * 1000);
    }

    // The bulletins speak the door's language, as the game does.
    std::string fault;
    if (command.name == "bulletin" && load_message_file(kMessageFileName, fault) == MessageFileLoad::refused)
        std::fprintf(stderr, "%s: message file %s in %s: %s; the built-in texts are used\n", tool_cli.program,
                     kMessageFileName, command.dir.empty() ? "." : command.dir.c_str(), fault.c_str());

    if (command.name == "keygen") return league::keygen_command(command.options);
    if (command.name == "export") return league::export_command(command.options);
    if (command.name == "import") return league::import_command(command.operands[0], command.options);
    if (command.name == "list") return league::list_command(command.options);
    if (command.name == "season") return league::season_command(command.options);
    return league::bulletin_command(command.options);
}
