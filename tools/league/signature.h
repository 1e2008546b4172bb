// Ed25519 signatures through libsodium: a board's key pair, its files, and
// the signing and checking of packets.
#pragma once

#include <string>

namespace league {

inline constexpr std::size_t kPublicKeyBytes = 32;

struct KeyPair {
    std::string public_key;  // 32 raw bytes
    std::string secret_key;  // 64 raw bytes (libsodium's form: seed and public key)
};

// False only when libsodium cannot start (no entropy source).
bool start_crypto();

KeyPair make_key_pair();

// Hex of raw bytes, lower case; and back (false for anything else than
// lower-case hex of the right length).
std::string to_hex(const std::string& bytes);
bool from_hex(const std::string& hex, std::size_t bytes, std::string* out);

// The secret key file: the 64 key bytes as 128 hex digits and a line end.
std::string secret_key_text(const KeyPair& pair);
// Reads that text back; false when it is not one.
bool read_secret_key(const std::string& text, KeyPair* pair);

std::string sign(const std::string& message, const KeyPair& pair);
bool verify(const std::string& message, const std::string& signature, const std::string& public_key);

}  // namespace league
