// kistron-scores: the sysop's tool for the highscore list of a door
// directory. Lists the entries, removes or renames a player, resets the list,
// and writes bulletins of the top entries for a board's bulletin menus.
//
// Every change goes through the store's own change_highscore_list, under the
// lock and with the atomic replacement of the game's saves, so it is safe
// while callers play; a list that cannot be read is never written.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <algorithm>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include "highscore/highscore.h"
#include "highscore/name_claims.h"
#include "messages/catalogue_file.h"
#include "messages/message_numbers.h"
#include "messages/messages.h"
#include "platform/charset.h"
#include "platform/cp437.h"
#include "platform/file_create.h"
#include "platform/file_ops.h"
#include "platform/leftovers.h"
#include "screens/row_format.h"
#include "common/bulletin_text.h"
#include "common/tool_cli.h"

namespace {

// Beside the sysexits codes of tool_cli.h.
constexpr int kExitNoEntry = 1;  // no such player, or the new name is taken

constexpr int kDefaultTop = 10;
constexpr int kBulletinNameWidth = 48;

}  // namespace

const ToolCli tool_cli = {
    "kistron-scores",
    "[--dir DIR] list | remove NAME | rename OLD NEW | reset | claims | release NAME | "
    "bulletin [--top N] [--ansi FILE] [--text FILE]",
    "The highscore list kistron.scr of a door directory (DIR, default the current\n"
    "directory). Changes take the game's lock and replace the list atomically, so\n"
    "they are safe while callers play.\n"
    "  list             the entries as a table: rank, last level solved, steps, name\n"
    "  remove NAME      remove the player's entry\n"
    "  rename OLD NEW   give the player's entry another name\n"
    "  reset            empty the list\n"
    "  claims           the names web visitors have claimed for their browser\n"
    "  release NAME     let go of a web visitor's claim on NAME: the next browser\n"
    "                   to play it on the web claims it\n"
    "  bulletin         write the top N entries (default 10) as an ANSI bulletin in\n"
    "                   CP437 (--ansi FILE) and as plain text (--text FILE)\n"
    "Options:\n",
    "Names are compared exactly; a name in UTF-8 is taken as CP437, as the game\n"
    "takes -n names. A player removed or renamed while playing comes back under\n"
    "the old name at the next solved level.\n"
    "Exit codes: 0 done, 1 no such player, claim, or the new name is taken, 64 usage,\n"
    "66 the list is missing or cannot be read, 73 a bulletin cannot be written,\n"
    "74 the new list cannot be written, 75 the list is locked.\n"};

namespace {

struct Command {
    std::string dir;
    std::string name;  // list, remove, rename, reset, claims, release, bulletin
    std::vector<std::string> operands;
    int top = kDefaultTop;
    std::string ansi, text;
    bool bulletin_options = false;
};

Command parse_command(int argc, char** argv) {
    Command command;
    std::vector<std::string> words = read_arguments(
        argc, argv,
        {{"--dir", 0, "DIR", "the door directory (default .)",
          [&](const char* value) { command.dir = value; }},
         {"--top", 0, "N", "bulletin: how many entries (default 10)",
          [&](const char* value) {
              command.bulletin_options = true;
              command.top = static_cast<int>(number_argument("--top", value, 1, kHighscoreSlots));
          }},
         {"--ansi", 0, "FILE", "bulletin: the ANSI bulletin in CP437",
          [&](const char* value) {
              command.bulletin_options = true;
              command.ansi = value;
          }},
         {"--text", 0, "FILE", "bulletin: the plain text bulletin",
          [&](const char* value) {
              command.bulletin_options = true;
              command.text = value;
          }}});
    if (!words.empty()) {
        command.name = words[0];
        command.operands.assign(words.begin() + 1, words.end());
    }

    const std::string& name = command.name;
    size_t wanted = name == "remove" || name == "release" ? 1 : name == "rename" ? 2 : 0;
    if (name.empty()) usage_error("a command is missing");
    if (name != "list" && name != "remove" && name != "rename" && name != "reset" &&
        name != "claims" && name != "release" && name != "bulletin")
        usage_error("unknown command " + name);
    if (name == "remove" && command.operands.size() != 1) usage_error("remove wants one name");
    if (name == "release" && command.operands.size() != 1) usage_error("release wants one name");
    if (name == "rename" && command.operands.size() != 2)
        usage_error("rename wants the old and the new name");
    if (command.operands.size() > wanted)
        usage_error("too many arguments: " + command.operands[wanted]);
    if (name != "bulletin" && command.bulletin_options)
        usage_error("--top, --ansi and --text belong to bulletin");
    if (name == "bulletin" && command.ansi.empty() && command.text.empty())
        usage_error("bulletin wants --ansi FILE, --text FILE or both");
    return command;
}

// A name as the list holds it: CP437, cut to what an entry holds.
std::string stored_name(std::string name) {
    cp437::utf8_name_to_cp437(name.data());
    name.resize(std::strlen(name.c_str()));
    return name;
}

// CP437 text for the sysop's terminal, in the console's character set.
std::string for_console(const std::string& text) {
    return console_speaks_utf8() ? cp437::text_to_utf8(text) : text;
}

// The list's path as the sysop can find it, whatever the current directory.
std::string list_path_shown() {
    std::string path = highscore_list_path();
    if (!path.empty() && path[0] == '/') return path;
    std::string here = current_directory();
    return here.empty() ? path : here + "/" + path;
}

std::string describe(const ListResult& result, const std::string& path) {
    switch (result.status) {
    case ListStatus::missing:
        return path + ": no highscore list here";
    case ListStatus::unreadable:
        return path + ": cannot read the list: " + std::strerror(result.error) +
               "; it is left as it is";
    case ListStatus::locked:
        return path + ".lock: cannot lock the list: " + std::strerror(result.error);
    case ListStatus::not_written:
        return path + ": cannot write the new list: " + std::strerror(result.error) +
               "; the old one stands";
    case ListStatus::ok:
        break;
    }
    return path;
}

int exit_code_of(ListStatus status) {
    switch (status) {
    case ListStatus::missing:
    case ListStatus::unreadable:
        return kExitNoInput;
    case ListStatus::locked:
        return kExitTempFail;
    case ListStatus::not_written:
        return kExitIoError;
    case ListStatus::ok:
        break;
    }
    return 0;
}

HighscoreList read_or_fail() {
    static HighscoreList list;
    ListResult result = read_highscore_list(&list);
    if (result.status != ListStatus::ok)
        fail(exit_code_of(result.status), describe(result, list_path_shown()));
    return list;
}

void change_or_fail(ListChange change, void* context) {
    ListResult result = change_highscore_list(change, context);
    if (result.status != ListStatus::ok)
        fail(exit_code_of(result.status), describe(result, list_path_shown()));
}

int find_entry(const HighscoreList& list, const std::string& name) {
    for (int i = 0; i < list.count; ++i)
        if (name == list.entries[i].name) return i;
    return -1;
}

int list_entries() {
    HighscoreList list = read_or_fail();
    std::printf("%4s %6s %10s  %s\n", "rank", "solved", "steps", "name");
    for (int i = 0; i < list.count; ++i) {
        const HighscoreEntry& entry = list.entries[i];
        std::printf("%4d %6d %10ld  %s\n", i + 1, entry.level, static_cast<long>(entry.steps),
                    for_console(shown_name(entry.name)).c_str());
    }
    return 0;
}

// remove and rename: the change of one named entry.
struct NameChange {
    std::string name, new_name;  // new_name empty: remove
    bool found = false, taken = false;
};

bool change_name(HighscoreList* list, void* context) {
    auto* change = static_cast<NameChange*>(context);
    change->found = find_entry(*list, change->name) >= 0;
    change->taken = !change->new_name.empty() && find_entry(*list, change->new_name) >= 0;
    if (!change->found || change->taken) return false;
    int kept = 0;
    for (int i = 0; i < list->count; ++i) {
        HighscoreEntry& entry = list->entries[i];
        if (change->name != entry.name) {
            list->entries[kept++] = entry;
        } else if (!change->new_name.empty()) {
            std::memset(entry.name, 0, sizeof entry.name);
            change->new_name.copy(entry.name, sizeof entry.name - 1);
            list->entries[kept++] = entry;
        }
    }
    list->count = static_cast<int16_t>(kept);
    return true;
}

int rename_entry(const std::string& old_name, const std::string& new_name) {
    NameChange change{stored_name(old_name), new_name.empty() ? "" : stored_name(new_name)};
    if (change.new_name.size() > sizeof(HighscoreEntry::name) - 1)
        fail(kExitUsage, "the new name is longer than " +
                             std::to_string(sizeof(HighscoreEntry::name) - 1) + " bytes");
    for (unsigned char c : change.new_name)
        if (c < 32 || c == 127) fail(kExitUsage, "the new name holds a control character");
    // A missing list is reported as such, not as a missing player. A name
    // stored in UTF-8 by an older run is still found by the bytes given.
    HighscoreList list = read_or_fail();
    if (find_entry(list, change.name) < 0 && find_entry(list, old_name) >= 0)
        change.name = old_name;
    change_or_fail(change_name, &change);
    std::string shown = for_console(shown_name(change.name.c_str()));
    if (!change.found) fail(kExitNoEntry, "no entry named \"" + shown + "\"");
    if (change.taken)
        fail(kExitNoEntry,
             "an entry named \"" + for_console(change.new_name) + "\" exists already");
    return 0;
}

// --- web claims --------------------------------------------------------

int list_claims() {
    std::vector<std::string> names;
    ClaimResult result = claimed_names(&names);
    if (result.answer == ClaimAnswer::failed) fail(kExitNoInput, result.fault);
    for (const std::string& name : names) std::printf("%s\n", for_console(shown_name(name.c_str())).c_str());
    return 0;
}

int release(const std::string& name) {
    bool found = false;
    std::string stored = stored_name(name);
    ClaimResult result = release_claim(stored, &found);
    if (result.answer == ClaimAnswer::failed) fail(kExitIoError, result.fault);
    // A claim made from a UTF-8 page is kept in CP437; the bytes given also count.
    if (!found && stored != name) result = release_claim(name, &found);
    if (result.answer == ClaimAnswer::failed) fail(kExitIoError, result.fault);
    if (!found) fail(kExitNoEntry, "no claim on \"" + for_console(shown_name(stored.c_str())) + "\"");
    return 0;
}

bool empty_list(HighscoreList* list, void*) {
    list->count = 0;
    return true;
}

// --- bulletins ---------------------------------------------------------

std::string bulletin_title() { return get_message(kMsgBulletinTitle) + bulletin_time(); }

// The rank column's heading, right-aligned over the ranks.
std::string rank_heading() { return fitted_message(kMsgBulletinRank, 4, 1); }

// The ANSI bulletin: a framed table in CP437 with colours, CR LF line ends,
// starting on a cleared screen and ending with the colours reset.
std::string ansi_bulletin(const HighscoreList& list, int top) {
    const std::string frame = "\x1b[0;36m", heading = "\x1b[1;37m", rank = "\x1b[1;33m",
                      name = "\x1b[0;37m", figure = "\x1b[1;32m";
    const std::string bar = frame + K437("│"), side = frame + K437("║");
    const int name_rule = kBulletinNameWidth + 2;
    std::string out = "\x1b[0m\x1b[2J\x1b[H\r\n  " + heading + bulletin_title() + "\r\n\r\n";
    out += " " + frame + K437("╔═════╤") + repeat(K437("═"), name_rule) +
           K437("╤═══════╤══════════╗") + "\r\n";
    out += " " + side + heading + rank_heading() + " " + bar + heading + " " +
           cut_to(fitted_message(kMsgListName, kBulletinNameWidth, 0), kBulletinNameWidth) + " " + bar +
           heading + " " + fitted_message(kMsgListLevel, 5, 1) + " " + bar + heading + " " +
           fitted_message(kMsgListSteps, 8, 1) + " " + side + "\r\n";
    out += " " + frame + K437("╟─────┼") + repeat(K437("─"), name_rule) +
           K437("┼───────┼──────────╢") + "\r\n";
    int shown = std::min<int>(top, list.count);
    for (int i = 0; i < shown; ++i) {
        const HighscoreEntry& entry = list.entries[i];
        out += " " + side + rank + format_row(" %3d ", i + 1) + bar + name + " " +
               cut_to(shown_name(entry.name), kBulletinNameWidth) + " " + bar + figure +
               format_row(" %5d ", entry.level + 1) + bar + figure +
               format_row(" %8ld ", static_cast<long>(entry.steps)) + side + "\r\n";
    }
    if (shown == 0)
        out += " " + side + "     " + bar + name + " " +
               cut_to(get_message(kMsgBulletinEmpty), kBulletinNameWidth) + " " + bar + "       " +
               bar + "          " + side + "\r\n";
    out += " " + frame + K437("╚═════╧") + repeat(K437("═"), name_rule) +
           K437("╧═══════╧══════════╝") + "\x1b[0m\r\n";
    return out;
}

// The plain bulletin: the same table in CP437 without escape sequences or
// box characters, CR LF line ends.
std::string text_bulletin(const HighscoreList& list, int top) {
    std::string out = bulletin_title() + "\r\n\r\n";
    out += " " + rank_heading() + "  " + cut_to(fitted_message(kMsgListName, kBulletinNameWidth, 0), kBulletinNameWidth) +
           "  " + fitted_message(kMsgListLevel, 5, 1) + "  " + fitted_message(kMsgListSteps, 8, 1) + "\r\n";
    out += "  ---  " + std::string(kBulletinNameWidth, '-') + "  -----  --------\r\n";
    int shown = std::min<int>(top, list.count);
    for (int i = 0; i < shown; ++i) {
        const HighscoreEntry& entry = list.entries[i];
        out += format_row("  %3d  ", i + 1) + cut_to(shown_name(entry.name), kBulletinNameWidth) +
               format_row("  %5d  %8ld\r\n", entry.level + 1, static_cast<long>(entry.steps));
    }
    if (shown == 0) out += std::string("       ") + get_message(kMsgBulletinEmpty) + "\r\n";
    return out;
}

bool same_file(const struct stat& a, const std::string& path) {
    struct stat b;
    return file_ops.stat(path.c_str(), &b) == 0 && a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// A run killed half-way leaves its new file behind; the next one takes
// such files away once they are this old and no run works on them.
constexpr int kLeftoverSeconds = 600;

// Writes a new file beside `path` and renames it over `path`, so a board that
// shows the bulletin at this moment shows the old one or the new one whole.
// It keeps the mode and group of the bulletin it replaces (a new one is
// 0644) from its first moment on.
void write_bulletin(const std::string& path, const std::string& content) {
    struct stat existing;
    FileMode mode;
    mode.mode = 0644;
    if (file_ops.stat(path.c_str(), &existing) == 0) {
        std::string list = highscore_list_path();
        if (same_file(existing, list) || same_file(existing, list + ".lock"))
            fail(kExitCantCreate, path + ": is the highscore list itself; not written");
        if (!S_ISREG(existing.st_mode))
            fail(kExitCantCreate, path + ": not a regular file; not written");
        mode.mode = existing.st_mode & 0777;
        mode.group = existing.st_gid;
    }
    std::string base = path.substr(path.rfind('/') + 1);
    (void)remove_leftovers(directory_of(path), base + ".new-", kLeftoverSeconds);
    if (!replace_file(path, content, mode))
        fail(kExitCantCreate, path + ": cannot write: " + std::strerror(errno));
}

int write_bulletins(const Command& command) {
    HighscoreList list = read_or_fail();
    if (!command.ansi.empty()) write_bulletin(command.ansi, ansi_bulletin(list, command.top));
    if (!command.text.empty()) write_bulletin(command.text, text_bulletin(list, command.top));
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    Command command = parse_command(argc, argv);
    // The bulletins speak the door directory's language, as the game does.
    if (command.name == "bulletin") load_door_message_file(tool_cli.program, command.dir);
    // Bulletin paths are taken as given, relative to where the tool started.
    std::string start;
    if (!command.dir.empty()) {
        start = current_directory();
        if (file_ops.chdir(command.dir.c_str()) != 0)
            fail(kExitNoInput, command.dir + ": cannot use it: " + std::strerror(errno));
        for (std::string* path : {&command.ansi, &command.text})
            if (!path->empty() && (*path)[0] != '/') *path = start + "/" + *path;
    }

    if (command.name == "list") return list_entries();
    if (command.name == "remove") return rename_entry(command.operands[0], "");
    if (command.name == "rename") {
        if (command.operands[1].empty()) fail(kExitUsage, "the new name is empty");
        return rename_entry(command.operands[0], command.operands[1]);
    }
    if (command.name == "claims") return list_claims();
    if (command.name == "release") return release(command.operands[0]);
    if (command.name == "reset") {
        change_or_fail(empty_list, nullptr);
        return 0;
    }
    return write_bulletins(command);
}
