#include "league_ops.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <map>
#include <set>

#include "common/shown_text.h"
#include "common/tool_cli.h"
#include "highscore/highscore.h"
#include "league_bulletin.h"
#include "league_store.h"
#include "outbound.h"
#include "packet.h"
#include "platform/file_create.h"
#include "platform/file_ops.h"
#include "signature.h"

namespace league {

namespace {

// A line names files of an inbound, whose names others chose: no control
// byte in them reaches the sysop's terminal raw.
void say(const std::string& line) { std::fprintf(stderr, "kistron-league: %s\n", text_for_sysop(line).c_str()); }

int failed(int code, const std::string& line) {
    say(line);
    return code;
}

std::string here() {
    std::string path = current_directory();
    return path.empty() ? "." : path;
}

std::string absolute(const std::string& path) {
    return !path.empty() && path[0] == '/' ? path : here() + "/" + path;
}

// What every command starts from: the league file, the store under its
// lock, and this board's state.
struct Board {
    LeagueFile file;
    StoreState state;
    KeyPair key;
    const Member* self = nullptr;
};

int load_league_file(LeagueFile* file) {
    std::string text;
    int error = 0;
    std::string shown = absolute(kLeagueFileName);
    switch (read_file(kLeagueFileName, 256 * 1024, &text, &error)) {
    case ReadStatus::missing:
        return failed(kExitNoInput, shown + ": no league file here");
    case ReadStatus::failed:
        return failed(kExitNoInput, shown + ": cannot read: " + std::strerror(error));
    case ReadStatus::too_large:
        return failed(kExitData, shown + ": larger than 256 KB; no league file");
    case ReadStatus::ok:
        break;
    }
    std::string why;
    if (!read_league_file(text, file, &why)) return failed(kExitData, shown + ": " + why);
    return 0;
}

int load_key(Board* board) {
    std::string path = absolute(kSecretKeyFile), text;
    struct stat status;
    if (file_ops.stat(kSecretKeyFile, &status) != 0)
        return failed(kExitNoInput, path + ": no secret key: " + std::strerror(errno) +
                                        " (kistron-league keygen makes one)");
    if ((status.st_mode & 077) != 0)
        return failed(kExitData, path + ": others than its owner may read or change the secret key; "
                                        "chmod 600 it, or make a new one and tell the league");
    int error = 0;
    if (read_file(kSecretKeyFile, 4096, &text, &error) != ReadStatus::ok)
        return failed(kExitNoInput, path + ": cannot read the secret key: " + std::strerror(error));
    if (!read_secret_key(text, &board->key)) return failed(kExitData, path + ": not a secret key");
    if (board->key.public_key != board->self->public_key)
        return failed(kExitData, path + ": the secret key does not belong to the public key of " +
                                     board->self->tag + " in " + kLeagueFileName);
    return 0;
}

// The hub's newest start of a season, when it is sound.
bool stored_season(const Board& board, Packet* packet) {
    const Member* hub = find_member(board.file, board.file.hub);
    std::string text, why;
    int error = 0;
    if (hub == nullptr || read_file(season_packet_path(), kMaxPacketBytes, &text, &error) != ReadStatus::ok)
        return false;
    return read_packet(text, packet, &why) && packet->kind == PacketKind::season &&
           packet->board == hub->tag && packet->league == board.file.league &&
           verify(packet->signed_part, packet->signature, hub->public_key);
}

int open_board(Board* board, const Options& options, bool need_key) {
    if (int code = load_league_file(&board->file)) return code;
    board->self = find_member(board->file, board->file.board);
    if (!start_crypto()) return failed(kExitOsError, "libsodium cannot start");
    std::string why;
    if (!open_store(options.busy_wait_ms, &why)) return failed(kExitTempFail, absolute(why));
    if (!read_state(&board->state, &why)) return failed(kExitData, absolute(why));
    // A start of a season stored by a run that was ended before it wrote the
    // state still counts.
    Packet season;
    if (stored_season(*board, &season) && season.season > board->state.season) {
        board->state.season = season.season;
        if (!write_state(board->state, &why)) return failed(kExitIoError, absolute(why));
    }
    if (need_key) return load_key(board);
    return 0;
}

// Each member's stored packet of the season, read and checked.
std::vector<Packet> stored_packets(const Board& board) {
    std::vector<Packet> packets;
    packets.reserve(board.file.members.size());
    for (const Member& member : board.file.members) {
        std::string text, why;
        int error = 0;
        std::string path = board_packet_path(member.tag);
        ReadStatus status = read_file(path, kMaxPacketBytes, &text, &error);
        if (status == ReadStatus::missing) continue;
        Packet packet;
        if (status != ReadStatus::ok || !read_packet(text, &packet, &why) ||
            packet.board != member.tag || !verify(packet.signed_part, packet.signature, member.public_key)) {
            say(absolute(path) + ": not a sound packet of " + member.tag + "; left out of the list");
            continue;
        }
        if (packet.season != board.state.season) continue;
        packet.signed_part.clear();
        packets.push_back(std::move(packet));
    }
    return packets;
}

std::vector<LeaguePlayer> list_of(const Board& board) {
    std::vector<Packet> packets = stored_packets(board);
    std::vector<const Packet*> pointers;
    pointers.reserve(packets.size());
    for (const Packet& packet : packets) pointers.push_back(&packet);
    return merge_packets(pointers, board.state.season);
}

int write_league_list(const Board& board) {
    if (!replace_file(league_list_path(), league_list_text(list_of(board)), 0644))
        return failed(kExitIoError, absolute(league_list_path()) + ": cannot write: " + std::strerror(errno));
    return 0;
}

// Moves the stored packets of seasons before this one into their season's
// archive folder.
void archive_old_seasons(const Board& board) {
    for (const Member& member : board.file.members) {
        std::string path = board_packet_path(member.tag), text, why;
        int error = 0;
        Packet packet;
        if (read_file(path, kMaxPacketBytes, &text, &error) != ReadStatus::ok ||
            !read_packet(text, &packet, &why) || packet.season >= board.state.season)
            continue;
        std::string archive = season_archive_dir(packet.season);
        if (!make_directory(archive) || file_ops.rename(path.c_str(), (archive + "/" + member.tag + ".klp").c_str()) != 0)
            say(absolute(path) + ": cannot move it into " + archive + ": " + std::strerror(errno));
    }
}

// Lists every packet waiting in league/mail in the flow file of its
// destination, and takes away what killed runs left there. Listing is
// idempotent, so packets that a killed or busy run left unlisted are listed
// by the next one.
int attach_waiting(const Board& board, const Options& options) {
    int code = 0;
    for (const Member& member : board.file.members) {
        std::string dir = mail_dir(member.tag);
        DIR* folder = file_ops.opendir(dir.c_str());
        if (folder == nullptr) continue;
        std::vector<std::string> names;
        while (dirent* entry = file_ops.readdir(folder)) {
            std::string name = entry->d_name;
            if (is_packet_file_name(name)) names.push_back(name);
            // A new file a killed run left; runs hold the lock, so no other
            // is writing it now.
            if (name.size() > 4 && name.ends_with(".new")) file_ops.unlink((dir + "/" + name).c_str());
        }
        file_ops.closedir(folder);
        if (board.file.outbound.empty()) continue;
        std::sort(names.begin(), names.end());
        std::string flow = flow_file_path(board.file.outbound, board.file.outbound_zone, member.address,
                                          board.file.flavour);
        for (const std::string& name : names) {
            std::string why;
            AttachResult result = attach_file(flow, absolute(dir + "/" + name), options.busy_wait_ms, &why);
            if (result == AttachResult::busy) {
                say(why + "; " + absolute(dir + "/" + name) + " waits for the next run");
                code = kExitTempFail;
                break;
            }
            if (result == AttachResult::failed) {
                say(why + "; " + absolute(dir + "/" + name) + " waits for the next run");
                code = kExitIoError;
                break;
            }
        }
    }
    return code;
}

// Puts a packet into league/mail for each destination; with `durable` false
// the caller syncs them (one sync for the hub's many copies, not one each).
// The copies after the first are hard links to it: the hub passes each
// packet on to every member, and a link costs no data (the mailer unlinks
// each once sent).
int put_in_mail(const std::string& name, const std::string& text, const std::vector<std::string>& to,
                bool durable = true) {
    std::string first;
    for (const std::string& tag : to) {
        std::string dir = mail_dir(tag), path = dir + "/" + name;
        if (!make_directory(dir))
            return failed(kExitCantCreate, absolute(dir) + ": cannot make the folder: " + std::strerror(errno));
        std::string fresh = path + ".new";
        file_ops.unlink(fresh.c_str());
        if (!first.empty() && file_ops.link(first.c_str(), fresh.c_str()) == 0 && file_ops.rename(fresh.c_str(), path.c_str()) == 0)
            continue;
        file_ops.unlink(fresh.c_str());
        if (!replace_file(path, text, 0644, durable))
            return failed(kExitIoError, absolute(path) + ": cannot write: " + std::strerror(errno));
        first = path;
    }
    return 0;
}

// Where this board's own packets go: to the hub, or, from the hub or in a
// league without one, to every other member.
std::vector<std::string> destinations(const Board& board, const std::string& except) {
    std::vector<std::string> to;
    if (!board.file.hub.empty() && board.file.hub != board.file.board) {
        if (board.file.hub != except) to.push_back(board.file.hub);
        return to;
    }
    for (const Member& member : board.file.members)
        if (member.tag != board.file.board && member.tag != except) to.push_back(member.tag);
    return to;
}

std::string signed_text(Packet* packet, const Board& board) {
    std::string body = packet_body(*packet);
    return packet_text(body, sign(body, board.key));
}

bool same_entries(const Packet& a, const Packet& b) {
    if (a.entries.size() != b.entries.size()) return false;
    for (std::size_t i = 0; i < a.entries.size(); ++i)
        if (a.entries[i].name != b.entries[i].name || a.entries[i].level != b.entries[i].level ||
            a.entries[i].steps != b.entries[i].steps)
            return false;
    return true;
}

int64_t next_seq(const StoreState& state) {
    return std::max<int64_t>(state.seq + 1, static_cast<int64_t>(std::time(nullptr)));
}

// --- import --------------------------------------------------------------

struct Arrival {
    std::string name;  // in the inbound
    std::string text;
    Packet packet;
};

bool arrives_before(const Arrival& a, const Arrival& b) {
    if (a.packet.kind != b.packet.kind) return a.packet.kind == PacketKind::season;
    if (a.packet.season != b.packet.season) return a.packet.season < b.packet.season;
    if (a.packet.seq != b.packet.seq) return a.packet.seq < b.packet.seq;
    return a.name < b.name;
}

struct Inbound {
    std::string dir;
    int refused = 0;
    int code = 0;
    // The packets that passed, kept by keep_merged once all are judged:
    // each board's newest, and every passed file with its board.
    std::map<std::string, const Arrival*> newest;
    std::vector<std::pair<std::string, std::string>> merged;
};

// Moves a packet that failed a check into the bad folder beside it, under a
// name no other file there has.
void refuse(Inbound* inbound, const std::string& name, const std::string& reason) {
    ++inbound->refused;
    std::string bad = inbound->dir + "/bad";
    std::string from = inbound->dir + "/" + name;
    if (!make_directory(bad)) {
        say(absolute(from) + ": " + reason + "; cannot make " + absolute(bad) + ": " + std::strerror(errno) +
            ", so it stays");
        inbound->code = kExitCantCreate;
        return;
    }
    std::string to = bad + "/" + name;
    for (int i = 1; file_ops.access(to.c_str(), F_OK) == 0; ++i) to = bad + "/" + name + "." + std::to_string(i);
    if (file_ops.rename(from.c_str(), to.c_str()) != 0) {
        say(absolute(from) + ": " + reason + "; cannot move it into " + absolute(bad) + ": " +
            std::strerror(errno) + ", so it stays");
        inbound->code = kExitIoError;
        return;
    }
    say(absolute(from) + ": refused, moved to " + absolute(to) + ": " + reason);
}

void done_with(Inbound* inbound, const std::string& name) {
    std::string path = inbound->dir + "/" + name;
    if (file_ops.unlink(path.c_str()) != 0 && errno != ENOENT) {
        say(absolute(path) + ": merged, but cannot remove it: " + std::strerror(errno));
        inbound->code = kExitIoError;
    }
}

std::string read_stored(const std::string& path) {
    std::string text;
    int error = 0;
    if (read_file(path, kMaxPacketBytes, &text, &error) != ReadStatus::ok) text.clear();
    return text;
}

// Whether the league changed.
bool take_arrival(Board* board, Inbound* inbound, const Arrival& arrival) {
    const Packet& packet = arrival.packet;
    const std::string season_now = std::to_string(board->state.season);
    if (packet.league != board->file.league) {
        refuse(inbound, arrival.name, "a packet of another league, \"" + packet.league + "\"");
        return false;
    }
    const Member* member = find_member(board->file, packet.board);
    if (member == nullptr) {
        refuse(inbound, arrival.name, "from " + packet.board + ", which is no member of this league");
        return false;
    }
    if (!verify(packet.signed_part, packet.signature, member->public_key)) {
        refuse(inbound, arrival.name, "the signature is not " + packet.board + "'s: forged or damaged");
        return false;
    }
    std::string stored_path =
        packet.kind == PacketKind::season ? season_packet_path() : board_packet_path(packet.board);
    std::string stored = packet.kind == PacketKind::scores && inbound->newest.count(packet.board)
                             ? inbound->newest.at(packet.board)->text
                             : read_stored(stored_path);
    if (stored == arrival.text) {
        // Delivered twice, or merged by a run that ended before it removed
        // the file: the list has it already.
        refuse(inbound, arrival.name, "a copy of the packet merged last from " + packet.board +
                                          ", sequence number " + std::to_string(packet.seq));
        return false;
    }
    if (packet.board == board->file.board) {
        refuse(inbound, arrival.name, "signed as this board's own, but not the packet it made last");
        return false;
    }
    std::string why;
    if (packet.kind == PacketKind::season) {
        if (packet.board != board->file.hub) {
            refuse(inbound, arrival.name, "a season's start from " + packet.board + ", which is not the hub");
            return false;
        }
        if (packet.season <= board->state.season) {
            refuse(inbound, arrival.name, "the start of season " + std::to_string(packet.season) +
                                              ", but the league plays season " + season_now);
            return false;
        }
        if (!replace_file(stored_path, arrival.text, 0644)) {
            say(absolute(stored_path) + ": cannot write: " + std::strerror(errno) + "; " +
                absolute(inbound->dir + "/" + arrival.name) + " waits");
            inbound->code = kExitIoError;
            return false;
        }
        board->state.season = packet.season;
        if (!write_state(board->state, &why)) {
            say(absolute(why));
            inbound->code = kExitIoError;
        }
        done_with(inbound, arrival.name);
        return true;
    }
    if (packet.season < board->state.season) {
        refuse(inbound, arrival.name,
               "of season " + std::to_string(packet.season) + ", but the league plays season " + season_now);
        return false;
    }
    if (packet.season > board->state.season) {
        say(absolute(inbound->dir + "/" + arrival.name) + ": of season " + std::to_string(packet.season) +
            "; waits for the hub's start of that season");
        return false;
    }
    Packet last;
    if (!stored.empty() && read_packet(stored, &last, &why) && last.season == packet.season &&
        packet.seq <= last.seq) {
        refuse(inbound, arrival.name,
               "sequence number " + std::to_string(packet.seq) + " is not above " + std::to_string(last.seq) +
                   ", the last from " + packet.board + ": replayed or old");
        return false;
    }
    inbound->newest[packet.board] = &arrival;
    inbound->merged.push_back({arrival.name, packet.board});
    return true;
}

// Keeps each board's newest packet of this run. The hub first passes each
// on to the other members, then keeps it, then the inbound's files go: a run
// ended anywhere in between leaves them in the inbound, and the next run
// passes on and keeps them again. The many files are flushed to the disk
// together, before the inbound's files are removed.
void keep_merged(const Board& board, Inbound* inbound) {
    if (inbound->newest.empty()) return;
    if (board.file.hub == board.file.board) {
        for (const auto& [tag, arrival] : inbound->newest) {
            int code = put_in_mail(arrival->name, arrival->text, destinations(board, tag), false);
            if (code != 0) {
                inbound->code = code;
                return;
            }
        }
        sync_folder(kStoreDir);
    }
    std::set<std::string> failed_boards;
    for (const auto& [tag, arrival] : inbound->newest) {
        std::string path = board_packet_path(tag);
        if (!replace_file(path, arrival->text, 0644, false)) {
            say(absolute(path) + ": cannot write: " + std::strerror(errno) + "; " +
                absolute(inbound->dir + "/" + arrival->name) + " waits");
            inbound->code = kExitIoError;
            failed_boards.insert(tag);
        }
    }
    sync_folder(kStoreDir);
    for (const auto& [name, tag] : inbound->merged)
        if (!failed_boards.count(tag)) done_with(inbound, name);
}

}  // namespace

int keygen_command(const Options& options) {
    if (!start_crypto()) return failed(kExitOsError, "libsodium cannot start");
    std::string path = absolute(kSecretKeyFile);
    KeyPair pair = make_key_pair();
    std::string text = secret_key_text(pair);
    if (!options.force) {
        // Created only by this call, readable by its owner alone from the start.
        FileMode owner_only;
        owner_only.mode = 0600;
        int fd = create_file(kSecretKeyFile, O_WRONLY, owner_only);
        if (fd < 0 && errno == EEXIST)
            return failed(kExitCantCreate, path + ": a secret key exists already; --force replaces it "
                                                  "(the league must then learn the new public key)");
        if (fd < 0) return failed(kExitCantCreate, path + ": cannot create: " + std::strerror(errno));
        bool written = write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size()) &&
                       file_ops.fsync(fd) == 0;
        int error = errno;
        if (close(fd) != 0) written = false;
        if (!written) {
            file_ops.unlink(kSecretKeyFile);
            return failed(kExitIoError, path + ": cannot write: " + std::strerror(error));
        }
    } else if (!replace_file(kSecretKeyFile, text, 0600)) {
        return failed(kExitIoError, path + ": cannot write: " + std::strerror(errno));
    }
    std::printf("%s\n", to_hex(pair.public_key).c_str());
    return 0;
}

int export_command(const Options& options) {
    Board board;
    if (int code = open_board(&board, options, true)) return code;
    static HighscoreList list;
    ListResult result = read_highscore_list(&list);
    if (result.status == ListStatus::missing) {
        list.count = 0;
    } else if (result.status != ListStatus::ok) {
        return failed(kExitNoInput, absolute(highscore_list_path()) + ": cannot read the list: " +
                                        std::strerror(result.error) + "; no packet made");
    }
    Packet packet;
    packet.league = board.file.league;
    packet.kind = PacketKind::scores;
    packet.board = board.file.board;
    packet.season = board.state.season;
    packet.seq = next_seq(board.state);
    packet.time = static_cast<int64_t>(std::time(nullptr));
    for (int i = 0; i < list.count && packet.entries.size() < static_cast<std::size_t>(kMaxEntries); ++i) {
        const HighscoreEntry& entry = list.entries[i];
        std::string name = entry.name;
        bool seen = name.empty();
        for (const PacketEntry& kept : packet.entries) seen = seen || kept.name == name;
        if (!seen) packet.entries.push_back({name, entry.level, entry.steps});
    }
    // A list that has not changed since this board's last packet of the
    // season makes no new one: the mailers carry only what is new.
    Packet last;
    std::string last_text = read_stored(board_packet_path(board.file.board)), why;
    if (!last_text.empty() && read_packet(last_text, &last, &why) && last.season == packet.season &&
        same_entries(last, packet)) {
        int code = attach_waiting(board, options);
        int list_code = write_league_list(board);
        return code != 0 ? code : list_code;
    }
    // The number is spent before any packet carries it, so no two packets
    // of this board ever share one, whenever a run is ended.
    board.state.seq = packet.seq;
    if (!write_state(board.state, &why)) return failed(kExitIoError, absolute(why));
    std::string text = signed_text(&packet, board);
    std::string name = packet_file_name(packet);
    archive_old_seasons(board);
    if (!replace_file(board_packet_path(board.file.board), text, 0644))
        return failed(kExitIoError,
                      absolute(board_packet_path(board.file.board)) + ": cannot write: " + std::strerror(errno));
    int code = 0;
    if (!options.to.empty()) {
        if (!replace_file(options.to + "/" + name, text, 0644))
            return failed(kExitCantCreate, absolute(options.to + "/" + name) + ": cannot write: " +
                                               std::strerror(errno));
    } else {
        code = put_in_mail(name, text, destinations(board, ""));
        if (code == 0) code = attach_waiting(board, options);
    }
    int list_code = write_league_list(board);
    return code != 0 ? code : list_code;
}

int import_command(const std::string& dir, const Options& options) {
    Board board;
    if (int code = open_board(&board, options, false)) return code;
    Inbound inbound;
    inbound.dir = dir;
    DIR* folder = file_ops.opendir(dir.c_str());
    if (folder == nullptr) return failed(kExitNoInput, absolute(dir) + ": cannot read the folder: " + std::strerror(errno));
    std::vector<std::string> names;
    while (dirent* entry = file_ops.readdir(folder))
        if (is_packet_file_name(entry->d_name)) names.push_back(entry->d_name);
    file_ops.closedir(folder);

    std::vector<Arrival> arrivals;
    for (const std::string& name : names) {
        std::string path = dir + "/" + name, why;
        Arrival arrival{name, {}, {}};
        int error = 0;
        ReadStatus status = read_file(path, kMaxPacketBytes, &arrival.text, &error);
        if (status == ReadStatus::too_large) {
            refuse(&inbound, name, "larger than " + std::to_string(kMaxPacketBytes) + " bytes; no league packet");
        } else if (status == ReadStatus::failed && error == EISDIR) {
            continue;
        } else if (status != ReadStatus::ok) {
            say(absolute(path) + ": cannot read: " + std::strerror(error) + "; it stays");
            inbound.code = kExitIoError;
        } else if (!read_packet(arrival.text, &arrival.packet, &why)) {
            refuse(&inbound, name, "no sound league packet: " + why);
        } else {
            arrivals.push_back(std::move(arrival));
        }
    }
    std::sort(arrivals.begin(), arrivals.end(), arrives_before);
    bool changed = false;
    for (const Arrival& arrival : arrivals) changed = take_arrival(&board, &inbound, arrival) || changed;
    keep_merged(board, &inbound);
    archive_old_seasons(board);
    int code = attach_waiting(board, options);
    int list_code = changed || file_ops.access(league_list_path().c_str(), F_OK) != 0 ? write_league_list(board) : 0;
    if (inbound.code != 0) return inbound.code;
    if (code != 0) return code;
    if (list_code != 0) return list_code;
    return inbound.refused > 0 ? kExitRefused : 0;
}

int season_command(const Options& options) {
    Board board;
    if (int code = open_board(&board, options, true)) return code;
    if (board.file.hub.empty() || board.file.hub != board.file.board)
        return failed(kExitRefused, "only the hub starts a season, and this board " + board.file.board +
                                        " is not the hub" + (board.file.hub.empty() ? "" : " " + board.file.hub));
    Packet packet;
    packet.league = board.file.league;
    packet.kind = PacketKind::season;
    packet.board = board.file.board;
    packet.season = board.state.season + 1;
    packet.seq = next_seq(board.state);
    packet.time = static_cast<int64_t>(std::time(nullptr));
    std::string text = signed_text(&packet, board);
    // The packet first, then the state: a run ended in between is finished
    // by the next one, which finds the stored start (open_board).
    if (!replace_file(season_packet_path(), text, 0644))
        return failed(kExitIoError, absolute(season_packet_path()) + ": cannot write: " + std::strerror(errno));
    board.state.seq = packet.seq;
    board.state.season = packet.season;
    std::string why;
    if (!write_state(board.state, &why)) return failed(kExitIoError, absolute(why));
    archive_old_seasons(board);
    int code = put_in_mail(packet_file_name(packet), text, destinations(board, ""));
    if (code == 0) code = attach_waiting(board, options);
    int list_code = write_league_list(board);
    std::printf("season %lld\n", static_cast<long long>(packet.season));
    return code != 0 ? code : list_code;
}


int list_command(const Options& options) {
    Board board;
    if (int code = open_board(&board, options, false)) return code;
    std::vector<LeaguePlayer> players = list_of(board);
    std::printf("%s, season %lld\n", board.file.league.c_str(), static_cast<long long>(board.state.season));
    std::printf("%4s %6s %10s  %-8s  %s\n", "rank", "solved", "steps", "board", "name");
    for (std::size_t i = 0; i < players.size(); ++i)
        std::printf("%4zu %6d %10ld  %-8s  %s\n", i + 1, players[i].level, static_cast<long>(players[i].steps),
                    players[i].tag.c_str(), console_name(players[i].name).c_str());
    return 0;
}

int bulletin_command(const Options& options) {
    Board board;
    if (int code = open_board(&board, options, false)) return code;
    std::vector<LeaguePlayer> players = list_of(board);
    BulletinTitle title{board.file.league, board.state.season};
    for (auto [path, ansi] : {std::pair{options.ansi, true}, std::pair{options.text, false}}) {
        if (path.empty()) continue;
        std::string content = ansi ? ansi_league_bulletin(title, players, options.top)
                                   : text_league_bulletin(title, players, options.top);
        if (!replace_file(path, content, 0644))
            return failed(kExitCantCreate, absolute(path) + ": cannot write: " + std::strerror(errno));
    }
    return 0;
}

}  // namespace league
