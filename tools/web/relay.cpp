#include "relay.h"

#include "common/door_log.h"
#include "listener.h"
#include "origin.h"
#include "common/shown_text.h"

#include <signal.h>
#include <sys/signalfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

RelayState relay;

namespace {

// Above this many bytes waiting for one side, the other side is not read
// until they have gone, so a stalled page or door cannot make us grow.
constexpr size_t kMaxWaiting = 64 * 1024;
constexpr size_t kChunk = 4096;

// What the visitor reads when the connection closes (at most 123 bytes each).
const char* const kDoorEnded = "Das Spiel ist beendet. Neu laden, um wieder zu spielen.";
const char* const kCannotStart = "Das Spiel kann gerade nicht starten. Bitte sp\xC3\xA4ter noch einmal.";
// WebSocket close code 1013, "try again later".
constexpr int kCloseTryLater = 1013;


// One page's connection and the door started for it.
struct Visitor {
    lws* socket = nullptr;
    lws* line = nullptr;  // the door's line while it is open
    int line_fd = -1;
    std::string peer;
    std::string to_page, to_door;  // bytes waiting to be written
    bool page_held = false;        // the page is not read while to_door is full
    bool line_held = false;        // the line is not read while to_page is full
    std::string closing;           // set: close with this line once to_page is sent
    int closing_code = LWS_CLOSE_STATUS_NORMAL;
};


void close_visitor(Visitor& visitor, const std::string& text, int code) {
    if (visitor.closing.empty()) {
        visitor.closing = text;
        visitor.closing_code = code;
    }
    lws_callback_on_writable(visitor.socket);
}

// The door's copy is read in the loop with everything else; one that cannot
// be watched is closed (the door then finds its console gone and ends).
void watch_log(pid_t pid, int fd) {
    auto* log = new DoorLog;
    log->pid = pid;
    log->log_fd = door_log_fd();
    lws_adopt_desc_t adopt{};
    adopt.vh = relay.vhost;
    adopt.type = LWS_ADOPT_RAW_FILE_DESC;
    adopt.fd.filefd = fd;
    adopt.vh_prot_name = "kistron-log";
    adopt.opaque = log;
    if (!lws_adopt_descriptor_vhost_via_info(&adopt)) {
        delete log;
        close(fd);
    }
}

void door_for(Visitor& visitor) {
    if (relay.running >= relay.max_doors) {
        std::fprintf(stderr, "visitor from %s refused: %d doors running\n", visitor.peer.c_str(),
                     relay.running);
        close_visitor(visitor,
                      "Alle " + std::to_string(relay.max_doors) +
                          " Pl\xC3\xA4tze sind besetzt. Bitte sp\xC3\xA4ter noch einmal.",
                      kCloseTryLater);
        return;
    }
    std::string error;
    int fd = -1, log = -1;
    pid_t pid = start_door(relay.doors, fd, log, error);
    if (pid < 0) {
        std::fprintf(stderr, "kistron-web: cannot start a door for %s: %s\n",
                     visitor.peer.c_str(), error.c_str());
        close_visitor(visitor, kCannotStart, LWS_CLOSE_STATUS_UNEXPECTED_CONDITION);
        return;
    }
    ++relay.running;
    std::fprintf(stderr, "visitor from %s, pid %d\n", visitor.peer.c_str(), pid);
    lws_adopt_desc_t adopt{};
    adopt.vh = relay.vhost;
    adopt.type = LWS_ADOPT_RAW_FILE_DESC;
    adopt.fd.filefd = fd;
    adopt.vh_prot_name = "kistron-line";
    adopt.opaque = &visitor;
    visitor.line_fd = fd;
    visitor.line = lws_adopt_descriptor_vhost_via_info(&adopt);
    if (log >= 0) watch_log(pid, log);
    // Without the line the door finds itself hung up and ends by itself.
    if (!visitor.line) close_visitor(visitor, kCannotStart, LWS_CLOSE_STATUS_UNEXPECTED_CONDITION);
}

std::string header(lws* wsi, lws_token_indexes token) {
    int length = lws_hdr_total_length(wsi, token);
    if (length <= 0) return "";
    std::string value(static_cast<size_t>(length) + 1, '\0');
    int got = lws_hdr_copy(wsi, value.data(), length + 1, token);
    value.resize(got > 0 ? static_cast<size_t>(got) : 0);
    return value;
}

// A request for a name that is not ours is refused with 421: a site whose
// name points at us (DNS rebinding) would otherwise be our own origin.
bool refuse_unknown_host(lws* wsi) {
    std::string host = header(wsi, WSI_TOKEN_HOST);
    if (host_known(host, relay.hosts, relay.any_address)) return false;
    std::fprintf(stderr, "visitor from %s refused: it asked for the host %s, not one of ours (see --host)\n",
                 connection_peer(wsi).c_str(), text_for_sysop(host).c_str());
    lws_return_http_status(wsi, 421, nullptr);
    return true;
}

// A page from another site gets no door; it is refused before the upgrade.
bool refuse_foreign_page(lws* wsi) {
    std::string origin = header(wsi, WSI_TOKEN_ORIGIN);
    std::string host = header(wsi, WSI_TOKEN_HOST);
    if (origin_allowed(origin, host, relay.origins)) return false;
    std::fprintf(stderr,
                 "visitor from %s refused: its page came from %s, not from %s (see --origin)\n",
                 connection_peer(wsi).c_str(), text_for_sysop(origin).c_str(),
                 host.empty() ? "this server" : text_for_sysop(host).c_str());
    lws_return_http_status(wsi, HTTP_STATUS_FORBIDDEN, nullptr);
    return true;
}

// The page's side: the WebSocket, and the page's files through the mount.
int on_page(lws* wsi, lws_callback_reasons reason, void* user, void* in, size_t len) {
    auto** slot = static_cast<Visitor**>(user);
    Visitor* visitor = slot ? *slot : nullptr;
    switch (reason) {
    case LWS_CALLBACK_FILTER_HTTP_CONNECTION:
        return refuse_unknown_host(wsi) ? 1 : 0;
    case LWS_CALLBACK_HTTP_CONFIRM_UPGRADE:
        return refuse_unknown_host(wsi) || refuse_foreign_page(wsi) ? 1 : 0;
    case LWS_CALLBACK_ESTABLISHED: {
        visitor = new Visitor;
        *slot = visitor;
        visitor->socket = wsi;
        visitor->peer = connection_peer(wsi);
        connection_is_door(wsi);
        door_for(*visitor);
        return 0;
    }
    case LWS_CALLBACK_WSI_DESTROY:
        connection_gone(wsi);
        return 0;
    case LWS_CALLBACK_RECEIVE:
        if (!visitor || !visitor->line) return 0;
        visitor->to_door.append(static_cast<const char*>(in), len);
        lws_callback_on_writable(visitor->line);
        if (visitor->to_door.size() > kMaxWaiting && !visitor->page_held) {
            visitor->page_held = true;
            lws_rx_flow_control(wsi, 0);
        }
        return 0;
    case LWS_CALLBACK_SERVER_WRITEABLE: {
        if (!visitor) return 0;
        if (!visitor->to_page.empty()) {
            unsigned char frame[LWS_PRE + kChunk];
            size_t n = std::min(visitor->to_page.size(), kChunk);
            std::memcpy(frame + LWS_PRE, visitor->to_page.data(), n);
            if (lws_write(wsi, frame + LWS_PRE, n, LWS_WRITE_BINARY) < static_cast<int>(n))
                return -1;
            visitor->to_page.erase(0, n);
            if (visitor->line_held && visitor->to_page.size() <= kMaxWaiting && visitor->line) {
                visitor->line_held = false;
                lws_rx_flow_control(visitor->line, 1);
            }
            if (!visitor->to_page.empty() || !visitor->closing.empty())
                lws_callback_on_writable(wsi);
            return 0;
        }
        if (visitor->closing.empty()) return 0;
        lws_close_reason(wsi, static_cast<lws_close_status>(visitor->closing_code),
                         reinterpret_cast<unsigned char*>(visitor->closing.data()),
                         visitor->closing.size());
        return -1;
    }
    case LWS_CALLBACK_CLOSED:
        if (!visitor) return 0;
        // The visitor has gone: hang up the door's line at once.
        if (visitor->line) {
            lws_set_opaque_user_data(visitor->line, nullptr);
            shutdown(visitor->line_fd, SHUT_RDWR);
            lws_set_timeout(visitor->line, PENDING_TIMEOUT_KILLED_BY_PARENT, LWS_TO_KILL_ASYNC);
        }
        delete visitor;
        *slot = nullptr;
        return 0;
    default:
        return lws_callback_http_dummy(wsi, reason, user, in, len);
    }
}

// The door's side: our end of its line.
int on_line(lws* wsi, lws_callback_reasons reason, void*, void*, size_t) {
    auto* visitor = static_cast<Visitor*>(lws_get_opaque_user_data(wsi));
    switch (reason) {
    case LWS_CALLBACK_RAW_RX_FILE: {
        if (!visitor) return -1;
        char buffer[kChunk];
        ssize_t got = read(visitor->line_fd, buffer, sizeof buffer);
        if (got < 0 && (errno == EAGAIN || errno == EINTR)) return 0;
        if (got <= 0) return -1;  // the door has ended or dropped its line
        visitor->to_page.append(buffer, static_cast<size_t>(got));
        lws_callback_on_writable(visitor->socket);
        if (visitor->to_page.size() > kMaxWaiting && !visitor->line_held) {
            visitor->line_held = true;
            lws_rx_flow_control(wsi, 0);
        }
        return 0;
    }
    case LWS_CALLBACK_RAW_WRITEABLE_FILE: {
        if (!visitor || visitor->to_door.empty()) return 0;
        ssize_t put = write(visitor->line_fd, visitor->to_door.data(), visitor->to_door.size());
        if (put < 0 && (errno == EAGAIN || errno == EINTR)) put = 0;
        if (put < 0) return -1;
        visitor->to_door.erase(0, static_cast<size_t>(put));
        if (!visitor->to_door.empty()) lws_callback_on_writable(wsi);
        if (visitor->page_held && visitor->to_door.size() <= kMaxWaiting) {
            visitor->page_held = false;
            lws_rx_flow_control(visitor->socket, 1);
        }
        return 0;
    }
    case LWS_CALLBACK_RAW_CLOSE_FILE:
        if (visitor && visitor->line == wsi) {
            visitor->line = nullptr;
            close_visitor(*visitor, kDoorEnded, LWS_CLOSE_STATUS_NORMAL);
        }
        return 0;
    default:
        return 0;
    }
}

// The door's local copy, on its way to the log (door_log.h).
int on_log(lws* wsi, lws_callback_reasons reason, void*, void*, size_t) {
    auto* log = static_cast<DoorLog*>(lws_get_opaque_user_data(wsi));
    switch (reason) {
    case LWS_CALLBACK_RAW_RX_FILE: {
        char buffer[16384];
        ssize_t got = read(lws_get_socket_fd(wsi), buffer, sizeof buffer);
        if (got < 0 && (errno == EAGAIN || errno == EINTR)) return 0;
        if (got <= 0) return -1;  // the door has ended
        if (log) copy_to_log(*log, buffer, static_cast<size_t>(got));
        return 0;
    }
    case LWS_CALLBACK_RAW_CLOSE_FILE:
        delete log;
        lws_set_opaque_user_data(wsi, nullptr);
        return 0;
    default:
        return 0;
    }
}

// Signals arrive through a signalfd, in the same loop as everything else.
int on_signal(lws* wsi, lws_callback_reasons reason, void*, void*, size_t) {
    if (reason != LWS_CALLBACK_RAW_RX_FILE) return 0;
    signalfd_siginfo info{};
    while (read(lws_get_socket_fd(wsi), &info, sizeof info) == sizeof info) {
        if (info.ssi_signo != SIGCHLD) {
            relay.stopping = true;
            continue;
        }
        for (const DoorEnd& end : reap_doors()) {
            --relay.running;
            std::fprintf(stderr, "pid %d %s\n", end.pid, end.how.c_str());
        }
    }
    return 0;
}

}  // namespace

const lws_protocols kRelayProtocols[] = {
    {"kistron", on_page, sizeof(Visitor*), kChunk, 0, nullptr, 0},
    {"kistron-line", on_line, 0, 0, 0, nullptr, 0},
    {"kistron-signals", on_signal, 0, 0, 0, nullptr, 0},
    {"kistron-accept", on_listener, 0, 0, 0, nullptr, 0},
    {"kistron-log", on_log, 0, 0, 0, nullptr, 0},
    {nullptr, nullptr, 0, 0, 0, nullptr, 0},
};
