#include "rlogin.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "platform/clock.h"

namespace {

// Each of the handshake's four fields is short; a client sending more is no
// rlogin client.
constexpr size_t kMaxHandshake = 1024;

}  // namespace

bool parse_allowed(std::string_view text, AllowedBoard& board, std::string& error) {
    board = AllowedBoard{};
    std::string address(text);
    size_t equals = address.find('=');
    if (equals != std::string::npos) {
        board.tag = address.substr(equals + 1);
        address.resize(equals);
        if (board.tag.empty() || board.tag.size() > kMaxTag ||
            board.tag.find_first_not_of("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ"
                                        "0123456789-_.") != std::string::npos) {
            error = "a board tag is 1 to 8 letters, digits, '-', '_' or '.', not \"" +
                    board.tag + "\"";
            return false;
        }
    }
    int max_bits = 128;
    size_t slash = address.find('/');
    std::string bits;
    if (slash != std::string::npos) {
        bits = address.substr(slash + 1);
        address.resize(slash);
    }
    in_addr v4{};
    if (inet_pton(AF_INET, address.c_str(), &v4) == 1) {
        board.address[10] = board.address[11] = 0xff;
        std::memcpy(board.address + 12, &v4, 4);
        max_bits = 32;
    } else if (inet_pton(AF_INET6, address.c_str(), board.address) != 1) {
        error = "--allow wants a numeric address or network, not " + std::string(text);
        return false;
    }
    int value = max_bits;
    if (slash != std::string::npos) {
        if (bits.empty() || bits.size() > 3 || bits.find_first_not_of("0123456789") != std::string::npos ||
            (value = std::stoi(bits)) > max_bits) {
            error = "--allow: a network's prefix is 0 to " + std::to_string(max_bits) +
                    " bits, not " + std::string(text);
            return false;
        }
    }
    board.bits = value + (max_bits == 32 ? 96 : 0);
    return true;
}

const AllowedBoard* allowed_board(const std::vector<AllowedBoard>& boards, const sockaddr* peer) {
    unsigned char address[16] = {};
    if (peer->sa_family == AF_INET) {
        address[10] = address[11] = 0xff;
        std::memcpy(address + 12, &reinterpret_cast<const sockaddr_in*>(peer)->sin_addr, 4);
    } else if (peer->sa_family == AF_INET6) {
        std::memcpy(address, &reinterpret_cast<const sockaddr_in6*>(peer)->sin6_addr, 16);
    } else {
        return nullptr;
    }
    for (const AllowedBoard& board : boards) {
        int whole = board.bits / 8, rest = board.bits % 8;
        if (std::memcmp(address, board.address, static_cast<size_t>(whole)) != 0) continue;
        unsigned char mask = static_cast<unsigned char>(0xff << (8 - rest));
        if (rest && ((address[whole] ^ board.address[whole]) & mask)) continue;
        return &board;
    }
    return nullptr;
}

bool rlogin_handshake(int fd, int timeout_ms, std::string& name, std::string& error) {
    std::string got;
    long long deadline = monotonic_ms() + timeout_ms;
    // Four NUL-terminated fields: "", client user, server user, terminal/speed.
    auto fields = [&] { return static_cast<size_t>(std::count(got.begin(), got.end(), '\0')); };
    while (fields() < 4) {
        long long left = deadline - monotonic_ms();
        pollfd wait{fd, POLLIN, 0};
        int ready = left > 0 ? poll(&wait, 1, static_cast<int>(left)) : 0;
        if (ready < 0 && errno == EINTR) continue;
        if (ready <= 0) {
            error = "no rlogin handshake within " + std::to_string(timeout_ms / 1000) + " seconds";
            return false;
        }
        // One byte at a time: what follows the handshake is the caller's,
        // and stays in the socket for the door.
        char c;
        ssize_t n = read(fd, &c, 1);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            error = "hung up during the rlogin handshake";
            return false;
        }
        got += c;
        if (got.size() == 1 && c != '\0') {
            error = "no rlogin client (the first byte is not NUL)";
            return false;
        }
        if (got.size() > kMaxHandshake) {
            error = "an rlogin handshake longer than " + std::to_string(kMaxHandshake) + " bytes";
            return false;
        }
    }
    size_t client_end = got.find('\0', 1);
    size_t server_end = got.find('\0', client_end + 1);
    std::string client = got.substr(1, client_end - 1);
    name = got.substr(client_end + 1, server_end - client_end - 1);
    if (name.empty()) name = client;
    static const char kGoOn = '\0';
    if (send(fd, &kGoOn, 1, MSG_NOSIGNAL) != 1) {
        error = "hung up during the rlogin handshake";
        return false;
    }
    return true;
}

std::string board_caller_name(std::string_view sent, const std::string& tag) {
    std::string name;
    for (unsigned char c : sent)
        if (c >= 32 && c != 127) name += static_cast<char>(c);
    size_t first = name.find_first_not_of(' ');
    if (first == std::string::npos) return "";
    name = name.substr(first, name.find_last_not_of(' ') - first + 1);
    std::string suffix = tag.empty() ? "" : "@" + tag;
    if (name.size() + suffix.size() > kMaxListName) {
        name.resize(kMaxListName - suffix.size());
        // Not in the middle of a UTF-8 character.
        while (!name.empty() && (static_cast<unsigned char>(name.back()) & 0xc0) == 0x80)
            name.pop_back();
        if (!name.empty() && static_cast<unsigned char>(name.back()) >= 0xc0) name.pop_back();
        while (!name.empty() && name.back() == ' ') name.pop_back();
    }
    return name + suffix;
}
