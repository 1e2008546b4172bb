// A league packet: one board's list (kind scores) or the hub's start of a
// season (kind season), signed with the sending board's key. Packets are
// plain ASCII text, one field a line, so a sysop can read one with a pager
// and a mailer carries it as any file:
//
//   KISTRON-LEAGUE 1
//   league <league name>
//   kind scores
//   board <tag>
//   season <n>
//   seq <n>
//   time <seconds since 1970>
//   entry <level> <steps> <name>      (0 to 200 lines)
//   end <number of entries>
//   sig <Ed25519 signature, 128 hex digits, over every byte before this line>
//
// Names keep the door list's CP437 bytes; a byte outside printable ASCII
// and '%' are written as %XX, so a packet is ASCII whatever a name holds.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace league {

inline constexpr char kPacketMagic[] = "KISTRON-LEAGUE 1";
// A full list of 200 entries of 69-byte names, every byte escaped, stays
// below this; anything larger is refused unread.
inline constexpr std::size_t kMaxPacketBytes = 48 * 1024;
inline constexpr int kMaxEntries = 200;
inline constexpr int kMaxNameBytes = 69;
inline constexpr int kMaxTagBytes = 8;
inline constexpr int kMaxLeagueNameBytes = 60;
inline constexpr std::size_t kSignatureBytes = 64;

enum class PacketKind { scores, season };

struct PacketEntry {
    std::string name;  // CP437 bytes as the door's list holds them, 1 to 69
    int16_t level = 0;
    int32_t steps = 0;
};

struct Packet {
    std::string league;
    PacketKind kind = PacketKind::scores;
    std::string board;  // the sending board's tag
    int64_t season = 1;
    int64_t seq = 0;
    int64_t time = 0;
    std::vector<PacketEntry> entries;
    // Filled by read_packet: the signed bytes and the signature.
    std::string signed_part;
    std::string signature;  // kSignatureBytes raw bytes
};

// A tag: 1 to 8 upper-case letters and digits.
bool valid_tag(std::string_view tag);
// A league's or board's name: 1 to `limit` printable ASCII characters,
// no blank at either end.
bool valid_title(std::string_view text, std::size_t limit);

// The text of `packet` up to and including its "end" line: what is signed.
std::string packet_body(const Packet& packet);
// The whole packet: body and signature line.
std::string packet_text(const std::string& body, const std::string& signature);

// Reads a packet's bytes strictly: every line in its place, numbers whole
// and in range, names unique and well escaped, the "end" count right, the
// signature line last. On failure returns false with the reason in `why`
// ("truncated after line 7", "line 3: ..."); the signature is not checked
// here (see signature.h).
bool read_packet(std::string_view bytes, Packet* packet, std::string* why);

// The file name a packet travels under: "<tag>-<season>-<seq>.klp", the tag
// in lower case (a season's start: "<tag>-s<season>-<seq>.klp").
std::string packet_file_name(const Packet& packet);
// Whether a file in an inbound is a league packet by its name: "*.klp", or
// "*.klp.<digits>" as a mailer renames a second file of the same name.
bool is_packet_file_name(std::string_view name);

}  // namespace league
