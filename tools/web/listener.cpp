#include "listener.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <map>
#include <unordered_map>

namespace {

// How long accepting pauses when the system is out of descriptors.
constexpr lws_usec_t kOutOfDescriptorsPause = 100 * LWS_US_PER_MS;

struct Connection {
    std::string peer;
    unsigned long long order = 0;  // when it came, for pushing out the oldest
    bool door = false;
    bool pushed_out = false;  // closing; no longer counted
};

// Process-wide state of the listener.
struct ListenerState {
    int fd = -1;
    int port = 0;
    ListenerLimits limits;
    lws* watch = nullptr;  // the listening socket, adopted as a raw descriptor
    lws_sorted_usec_list_t pause{};
    std::unordered_map<lws*, Connection> connections;
    struct Peer {
        int counted = 0;
        bool told = false;  // its refusal has had its line on standard error
    };
    std::map<std::string, Peer> peers;  // the counted connections by address
    int counted = 0;                    // connections not pushed out
    bool told_full = false;
    unsigned long long next_order = 0;
};
ListenerState listener;

std::string peer_of(const sockaddr_storage& address) {
    char text[INET6_ADDRSTRLEN] = "?";
    if (address.ss_family == AF_INET) {
        inet_ntop(AF_INET, &reinterpret_cast<const sockaddr_in&>(address).sin_addr, text, sizeof text);
        return text;
    }
    const auto& v6 = reinterpret_cast<const sockaddr_in6&>(address);
    if (IN6_IS_ADDR_V4MAPPED(&v6.sin6_addr)) {
        // A v4 visitor on the dual-stack socket reads better without the v6 prefix.
        inet_ntop(AF_INET, &v6.sin6_addr.s6_addr[12], text, sizeof text);
        return text;
    }
    inet_ntop(AF_INET6, &v6.sin6_addr, text, sizeof text);
    return text;
}

void uncount(Connection& connection) {
    if (connection.pushed_out) return;
    connection.pushed_out = true;
    --listener.counted;
    auto at = listener.peers.find(connection.peer);
    if (at != listener.peers.end() && --at->second.counted <= 0) listener.peers.erase(at);
    if (listener.counted <= listener.limits.total - listener.limits.total / 4)
        listener.told_full = false;
}

// Closes the oldest connection that is not a door; false when there is none.
bool push_out_oldest() {
    lws* oldest = nullptr;
    Connection* which = nullptr;
    for (auto& [wsi, connection] : listener.connections) {
        if (connection.door || connection.pushed_out) continue;
        if (!which || connection.order < which->order) {
            oldest = wsi;
            which = &connection;
        }
    }
    if (!which) return false;
    uncount(*which);
    // At once, so that its descriptor is free for the next one: we are in
    // the listener's callback, never in the one of the connection closed.
    lws_set_timeout(oldest, PENDING_TIMEOUT_KILLED_BY_PARENT, LWS_TO_KILL_SYNC);
    return true;
}

void resume_accepting(lws_sorted_usec_list_t*) {
    if (listener.watch) lws_rx_flow_control(listener.watch, 1);
}

void pause_accepting() {
    lws_rx_flow_control(listener.watch, 0);
    lws_sul_schedule(lws_get_context(listener.watch), 0, &listener.pause, resume_accepting,
                     kOutOfDescriptorsPause);
}

void take(int fd, const sockaddr_storage& address, lws_vhost* vhost) {
    std::string peer = peer_of(address);
    auto known = listener.peers.find(peer);
    if (known != listener.peers.end() && known->second.counted >= listener.limits.per_address) {
        if (!known->second.told)
            std::fprintf(stderr, "connections from %s refused: %d at once are the most one address gets\n",
                         peer.c_str(), known->second.counted);
        known->second.told = true;
        close(fd);
        return;
    }
    if (listener.counted >= listener.limits.total) {
        bool room = push_out_oldest();
        if (!listener.told_full)
            std::fprintf(stderr, "kistron-web: %d connections at once, the most there are descriptors for: %s\n",
                         listener.limits.total,
                         room ? "the oldest that are no doors make room for new ones"
                              : "new ones are refused");
        listener.told_full = true;
        if (!room) {
            close(fd);
            return;
        }
    }
    lws* wsi = lws_adopt_socket_vhost(vhost, fd);  // closes fd itself on failure
    if (!wsi) return;
    ++listener.peers[peer].counted;
    ++listener.counted;
    listener.connections[wsi] = {peer, listener.next_order++, false, false};
}

void accept_waiting(lws* watch) {
    lws_vhost* vhost = lws_get_vhost(watch);
    for (int taken = 0; taken < 64; ++taken) {
        sockaddr_storage address{};
        socklen_t length = sizeof address;
        int fd = accept4(listener.fd, reinterpret_cast<sockaddr*>(&address), &length,
                         SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (fd >= 0) {
            take(fd, address, vhost);
            continue;
        }
        if (errno == EINTR || errno == ECONNABORTED) continue;
        if (errno == EMFILE || errno == ENFILE || errno == ENOBUFS || errno == ENOMEM) {
            // Fewer descriptors than we counted on (someone left some open
            // for us, or the system ran out): hold fewer connections from
            // now on, make room, and wait a moment for the closed ones to go
            // rather than spinning on a listener that stays readable.
            int before = listener.limits.total;
            int held = static_cast<int>(listener.connections.size());  // closing ones too
            listener.limits.total = std::min(before, std::max(8, held - 8));
            listener.limits.per_address = std::min(listener.limits.per_address, listener.limits.total);
            while (listener.counted > listener.limits.total && push_out_oldest()) {
            }
            if (listener.limits.total < before)
                std::fprintf(stderr, "kistron-web: accept: %s; pausing, then %d connections at once at most\n",
                             std::strerror(errno), listener.limits.total);
            pause_accepting();
        }
        return;
    }
}

}  // namespace

int on_listener(lws* wsi, lws_callback_reasons reason, void*, void*, size_t) {
    if (reason == LWS_CALLBACK_RAW_RX_FILE) accept_waiting(wsi);
    if (reason == LWS_CALLBACK_RAW_CLOSE_FILE) {
        listener.watch = nullptr;
        lws_sul_cancel(&listener.pause);
    }
    return 0;
}

bool open_listener(const std::string& bind_address, int port, std::string& error) {
    sockaddr_storage address{};
    socklen_t length = sizeof(sockaddr_in);
    auto* v4 = reinterpret_cast<sockaddr_in*>(&address);
    auto* v6 = reinterpret_cast<sockaddr_in6*>(&address);
    if (inet_pton(AF_INET, bind_address.c_str(), &v4->sin_addr) == 1) {
        v4->sin_family = AF_INET;
        v4->sin_port = htons(static_cast<uint16_t>(port));
    } else {
        inet_pton(AF_INET6, bind_address.c_str(), &v6->sin6_addr);
        v6->sin6_family = AF_INET6;
        v6->sin6_port = htons(static_cast<uint16_t>(port));
        length = sizeof(sockaddr_in6);
    }
    int fd = socket(address.ss_family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    int on = 1;
    if (fd >= 0) setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    if (fd < 0 || bind(fd, reinterpret_cast<sockaddr*>(&address), length) != 0 ||
        listen(fd, SOMAXCONN) != 0) {
        error = std::string(": ") + std::strerror(errno);
        if (fd >= 0) close(fd);
        return false;
    }
    sockaddr_storage bound{};
    socklen_t bound_length = sizeof bound;
    getsockname(fd, reinterpret_cast<sockaddr*>(&bound), &bound_length);
    listener.port = ntohs(bound.ss_family == AF_INET
                              ? reinterpret_cast<sockaddr_in&>(bound).sin_port
                              : reinterpret_cast<sockaddr_in6&>(bound).sin6_port);
    listener.fd = fd;
    return true;
}

namespace {

int port_of(const sockaddr_storage& address) {
    return ntohs(address.ss_family == AF_INET ? reinterpret_cast<const sockaddr_in&>(address).sin_port
                                              : reinterpret_cast<const sockaddr_in6&>(address).sin6_port);
}

}  // namespace

void use_listener(int fd, std::string& address) {
    sockaddr_storage bound{};
    socklen_t length = sizeof bound;
    getsockname(fd, reinterpret_cast<sockaddr*>(&bound), &length);
    listener.port = port_of(bound);
    listener.fd = fd;
    address = peer_of(bound);
}

bool take_connection(lws_vhost* vhost, const ListenerLimits& limits, int fd,
                     std::string& address) {
    listener.limits = limits;
    sockaddr_storage local{}, peer{};
    socklen_t length = sizeof local;
    getsockname(fd, reinterpret_cast<sockaddr*>(&local), &length);
    length = sizeof peer;
    getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &length);
    address = peer_of(local);
    take(fd, peer, vhost);
    return !listener.connections.empty();
}

size_t connections_held() { return listener.connections.size(); }

int listener_port() { return listener.port; }

bool watch_listener(lws_vhost* vhost, const ListenerLimits& limits) {
    listener.limits = limits;
    lws_adopt_desc_t adopt{};
    adopt.vh = vhost;
    adopt.type = LWS_ADOPT_RAW_FILE_DESC;
    adopt.fd.filefd = listener.fd;
    adopt.vh_prot_name = "kistron-accept";
    listener.watch = lws_adopt_descriptor_vhost_via_info(&adopt);
    return listener.watch != nullptr;
}

void connection_is_door(lws* wsi) {
    auto at = listener.connections.find(wsi);
    if (at != listener.connections.end()) at->second.door = true;
}

void connection_gone(lws* wsi) {
    auto at = listener.connections.find(wsi);
    if (at == listener.connections.end()) return;
    uncount(at->second);
    listener.connections.erase(at);
}

std::string connection_peer(lws* wsi) {
    auto at = listener.connections.find(wsi);
    return at == listener.connections.end() ? "?" : at->second.peer;
}
