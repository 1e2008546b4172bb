#include "signature.h"

#include <sodium.h>

namespace league {

bool start_crypto() { return sodium_init() >= 0; }

KeyPair make_key_pair() {
    unsigned char public_key[crypto_sign_PUBLICKEYBYTES], secret_key[crypto_sign_SECRETKEYBYTES];
    crypto_sign_keypair(public_key, secret_key);
    KeyPair pair{std::string(reinterpret_cast<char*>(public_key), sizeof public_key),
                 std::string(reinterpret_cast<char*>(secret_key), sizeof secret_key)};
    sodium_memzero(secret_key, sizeof secret_key);
    return pair;
}

std::string to_hex(const std::string& bytes) {
    static const char digits[] = "0123456789abcdef";
    std::string out;
    for (unsigned char byte : bytes) {
        out.push_back(digits[byte >> 4]);
        out.push_back(digits[byte & 15]);
    }
    return out;
}

bool from_hex(const std::string& hex, std::size_t bytes, std::string* out) {
    if (hex.size() != 2 * bytes) return false;
    out->clear();
    for (std::size_t i = 0; i < hex.size(); i += 2) {
        int value = 0;
        for (char c : {hex[i], hex[i + 1]}) {
            int digit = c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
            if (digit < 0) return false;
            value = value * 16 + digit;
        }
        out->push_back(static_cast<char>(value));
    }
    return true;
}

std::string secret_key_text(const KeyPair& pair) { return to_hex(pair.secret_key) + "\n"; }

bool read_secret_key(const std::string& text, KeyPair* pair) {
    std::string hex = text;
    if (!hex.empty() && hex.back() == '\n') hex.pop_back();
    if (!from_hex(hex, crypto_sign_SECRETKEYBYTES, &pair->secret_key)) return false;
    unsigned char public_key[crypto_sign_PUBLICKEYBYTES];
    crypto_sign_ed25519_sk_to_pk(public_key, reinterpret_cast<const unsigned char*>(pair->secret_key.data()));
    pair->public_key.assign(reinterpret_cast<char*>(public_key), sizeof public_key);
    return true;
}

std::string sign(const std::string& message, const KeyPair& pair) {
    unsigned char signature[crypto_sign_BYTES];
    crypto_sign_detached(signature, nullptr, reinterpret_cast<const unsigned char*>(message.data()),
                         message.size(), reinterpret_cast<const unsigned char*>(pair.secret_key.data()));
    return std::string(reinterpret_cast<char*>(signature), sizeof signature);
}

bool verify(const std::string& message, const std::string& signature, const std::string& public_key) {
    if (signature.size() != crypto_sign_BYTES || public_key.size() != crypto_sign_PUBLICKEYBYTES)
        return false;
    return crypto_sign_verify_detached(reinterpret_cast<const unsigned char*>(signature.data()),
                                       reinterpret_cast<const unsigned char*>(message.data()),
                                       message.size(),
                                       reinterpret_cast<const unsigned char*>(public_key.data())) == 0;
}

}  // namespace league
