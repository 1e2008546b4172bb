// kistron-listen as a door server for boards that link their callers to it
// over rlogin: which boards may connect (an allowed address, or network,
// with the board's tag), and the caller's name from the rlogin handshake.
#pragma once

#include <sys/socket.h>

#include <string>
#include <string_view>
#include <vector>

// "ADDRESS[/BITS][=TAG]": a board's address or network and the tag its
// callers' names get ("Hans@TAG"); without a tag their names stay as sent.
struct AllowedBoard {
    unsigned char address[16] = {};  // IPv4 as v4-mapped IPv6
    int bits = 128;
    std::string tag;
};

// The tag: 1 to 8 letters, digits, '-', '_' or '.'.
inline constexpr size_t kMaxTag = 8;
// The game keeps names to this many characters; tag and name fit in it.
inline constexpr size_t kMaxListName = 69;

bool parse_allowed(std::string_view text, AllowedBoard& board, std::string& error);

// The first board whose address or network holds the peer; nullptr for none.
const AllowedBoard* allowed_board(const std::vector<AllowedBoard>& boards, const sockaddr* peer);

// What a client sends first: "\0" client user "\0" server user "\0"
// terminal/speed "\0". Reads it within `timeout_ms` and answers the "\0"
// that starts the session. The name is the server user (the name the caller
// has at this server), or the client user when that is empty.
bool rlogin_handshake(int fd, int timeout_ms, std::string& name, std::string& error);

// The name the door gets: control bytes removed, blanks trimmed, "@TAG"
// added, the name cut so that the whole fits kMaxListName. Empty when
// nothing is left of the name.
std::string board_caller_name(std::string_view sent, const std::string& tag);
