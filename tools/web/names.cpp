#include "names.h"

#include <arpa/inet.h>
#include <sodium.h>

#include <cctype>
#include <cstring>

namespace {

constexpr unsigned char kBackspace = 8, kCr = 13, kDel = 127;
// What the game's name field holds, as at its own prompt.
constexpr std::size_t kMaxName = 99;
constexpr std::size_t kSecretBytes = 32;

// An address in its binary form, a v4 address mapped into v6 taken as v4.
bool parse_address(std::string text, unsigned char* bytes, int* family) {
    if (text.rfind("::ffff:", 0) == 0 && text.find('.') != std::string::npos) text = text.substr(7);
    if (inet_pton(AF_INET, text.c_str(), bytes) == 1) {
        *family = AF_INET;
        return true;
    }
    if (inet_pton(AF_INET6, text.c_str(), bytes) == 1) {
        *family = AF_INET6;
        return true;
    }
    return false;
}

}  // namespace

void feed_name_line(NameLine& line, unsigned char byte, std::string* echo) {
    if (line.done) return;
    if (byte == kBackspace || byte == kDel) {
        if (!line.typed.empty()) {
            line.typed.pop_back();
            *echo += "\b \b";
        }
        return;
    }
    if (byte == kCr) {
        line.done = true;
        *echo += "\r\n";
        return;
    }
    if (byte < 32 || byte >= kDel || line.typed.size() >= kMaxName) return;
    line.typed += static_cast<char>(byte);
    *echo += static_cast<char>(byte);
}

std::string finished_name(const NameLine& line) {
    std::string name = line.typed;
    while (name.size() > 1 && name.back() == ' ') name.pop_back();
    return name;
}

std::string new_secret() {
    if (sodium_init() < 0) return "";
    unsigned char secret[kSecretBytes];
    randombytes_buf(secret, sizeof secret);
    char hex[2 * kSecretBytes + 1];
    sodium_bin2hex(hex, sizeof hex, secret, sizeof secret);
    sodium_memzero(secret, sizeof secret);
    return hex;
}

std::string secret_hash(const std::string& secret) {
    unsigned char bytes[kSecretBytes];
    size_t length = 0;
    if (secret.size() != 2 * kSecretBytes || sodium_init() < 0 ||
        sodium_hex2bin(bytes, sizeof bytes, secret.c_str(), secret.size(), nullptr, &length,
                       nullptr) != 0 ||
        length != kSecretBytes)
        return "";
    unsigned char hash[crypto_generichash_BYTES];
    crypto_generichash(hash, sizeof hash, bytes, sizeof bytes, nullptr, 0);
    char hex[2 * sizeof hash + 1];
    sodium_bin2hex(hex, sizeof hex, hash, sizeof hash);
    return hex;
}

bool trusted_peer(const std::string& peer, const std::vector<std::string>& trusted) {
    unsigned char address[16];
    int family = 0;
    if (!parse_address(peer, address, &family)) return false;
    if (trusted.empty()) {
        static const unsigned char kLoopback6[16] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1};
        return family == AF_INET ? address[0] == 127 : std::memcmp(address, kLoopback6, 16) == 0;
    }
    for (const std::string& text : trusted) {
        unsigned char other[16];
        int other_family = 0;
        if (parse_address(text, other, &other_family) && other_family == family &&
            std::memcmp(address, other, family == AF_INET ? 4 : 16) == 0)
            return true;
    }
    return false;
}

std::string request_header(lws* wsi, const std::string& name) {
    std::string key;
    for (char c : name) key += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    key += ':';
    // Headers lws knows have a token of their own; the rest it keeps by name.
    for (int token = 0; token < WSI_TOKEN_COUNT; ++token) {
        const auto* known = reinterpret_cast<const char*>(
            lws_token_to_string(static_cast<lws_token_indexes>(token)));
        if (!known || key != known) continue;
        int length = lws_hdr_total_length(wsi, static_cast<lws_token_indexes>(token));
        if (length <= 0) return "";
        std::string value(static_cast<size_t>(length) + 1, '\0');
        int got = lws_hdr_copy(wsi, value.data(), length + 1, static_cast<lws_token_indexes>(token));
        value.resize(got > 0 ? static_cast<size_t>(got) : 0);
        return value;
    }
    int length = lws_hdr_custom_length(wsi, key.c_str(), static_cast<int>(key.size()));
    if (length <= 0) return "";
    std::string value(static_cast<size_t>(length) + 1, '\0');
    int got = lws_hdr_custom_copy(wsi, value.data(), length + 1, key.c_str(), static_cast<int>(key.size()));
    value.resize(got > 0 ? static_cast<size_t>(got) : 0);
    return value;
}

std::string header_name(const std::string& value) {
    std::size_t first = value.find_first_not_of(" \t");
    if (first == std::string::npos) return "";
    std::size_t last = value.find_last_not_of(" \t");
    std::string name = value.substr(first, last - first + 1);
    for (unsigned char c : name)
        if (c < 32 || c == kDel) return "";
    return name.substr(0, kMaxName);
}
