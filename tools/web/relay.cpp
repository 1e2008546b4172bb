#include "relay.h"

#include "common/door_log.h"
#include "listener.h"
#include "names.h"
#include "origin.h"
#include "texts.h"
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

#include "highscore/name_claims.h"
#include "messages/message_numbers.h"

RelayState relay;

namespace {

// Above this many bytes waiting for one side, the other side is not read
// until they have gone, so a stalled page or door cannot make us grow.
constexpr size_t kMaxWaiting = 64 * 1024;
constexpr size_t kChunk = 4096;

// WebSocket close code 1013, "try again later".
constexpr int kCloseTryLater = 1013;
// A visitor who finishes no name in this long is let go, as the door's own
// prompt lets a caller go.
constexpr lws_usec_t kNamePromptUsecs = 3LL * 60 * 1000 * 1000;
// What a page sends first, before any key: "secret " and the secret it keeps.
// We send it the same when we made one for it.
const std::string kSecretFrame = "secret ";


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
    bool asking = false;           // at the name prompt; no door yet
    NameLine name;
    std::string secret;            // the browser's secret, in hex, once known
    std::string to_page_text;      // a text frame for the page, sent before to_page
};

// What the visitor reads when the connection closes, in the door's language.
std::string text(MessageNumber number) { return close_reason(terminal_text(number)); }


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

void send_to_page(Visitor& visitor, const std::string& bytes) {
    visitor.to_page += bytes;
    lws_callback_on_writable(visitor.socket);
}

// A visitor over the limit is told so at once; one at the name prompt holds
// a place as a door does.
bool refuse_over_limit(Visitor& visitor) {
    if (relay.running + relay.asking < relay.max_doors) return false;
    if (relay.asking)
        std::fprintf(stderr, "visitor from %s refused: %d doors running, %d visitors at the name prompt\n",
                     visitor.peer.c_str(), relay.running, relay.asking);
    else
        std::fprintf(stderr, "visitor from %s refused: %d doors running\n", visitor.peer.c_str(),
                     relay.running);
    close_visitor(visitor,
                  close_reason(terminal_text(kMsgAllPlaces) + " " +
                               std::to_string(relay.max_doors) + " " +
                               terminal_text(kMsgPlacesTaken)),
                  kCloseTryLater);
    return true;
}

void door_for(Visitor& visitor, const std::string& name) {
    std::string error;
    int fd = -1, log = -1;
    pid_t pid = start_door(relay.doors, name, fd, log, error);
    if (pid < 0) {
        std::fprintf(stderr, "kistron-web: cannot start a door for %s: %s\n",
                     visitor.peer.c_str(), error.c_str());
        close_visitor(visitor, text(kMsgWebCannotStart), LWS_CLOSE_STATUS_UNEXPECTED_CONDITION);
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
    if (!visitor.line)
        close_visitor(visitor, text(kMsgWebCannotStart), LWS_CLOSE_STATUS_UNEXPECTED_CONDITION);
}

void stop_asking(Visitor& visitor) {
    if (!visitor.asking) return;
    visitor.asking = false;
    --relay.asking;
    lws_set_timer_usecs(visitor.socket, LWS_SET_TIMER_USEC_CANCEL);
}

void ask_name(Visitor& visitor) {
    if (!visitor.asking) {
        visitor.asking = true;
        ++relay.asking;
        lws_set_timer_usecs(visitor.socket, kNamePromptUsecs);
        std::fprintf(stderr, "visitor from %s at the name prompt\n", visitor.peer.c_str());
    }
    visitor.name = NameLine{};
    send_to_page(visitor, terminal_text(kMsgEnterName));
}

// The name is the visitor's when it is free (and now claimed for this
// browser) or already this browser's; a name another browser claimed, or a
// board caller's, is refused with a line, and the prompt comes again.
void take_name(Visitor& visitor) {
    std::string name = finished_name(visitor.name);
    if (name.empty()) {
        ask_name(visitor);
        return;
    }
    std::string secret = visitor.secret.empty() ? new_secret() : visitor.secret;
    ClaimResult claim = claim_name(name, secret_hash(secret));
    switch (claim.answer) {
    case ClaimAnswer::claimed_now:
    case ClaimAnswer::yours:
        if (secret != visitor.secret) {
            visitor.secret = secret;
            visitor.to_page_text = kSecretFrame + secret;
        }
        stop_asking(visitor);
        door_for(visitor, name);
        return;
    case ClaimAnswer::another:
    case ClaimAnswer::board_name:
        std::fprintf(stderr, "visitor from %s refused the name \"%s\": %s\n", visitor.peer.c_str(),
                     text_for_sysop(name).c_str(),
                     claim.answer == ClaimAnswer::another ? "another browser claimed it"
                                                          : "a caller of the board plays under it");
        send_to_page(visitor, terminal_text(claim.answer == ClaimAnswer::another ? kMsgWebNameClaimed
                                                                                 : kMsgWebNameOfCaller) +
                                  "\r\n");
        ask_name(visitor);
        return;
    case ClaimAnswer::failed:
        break;
    }
    std::fprintf(stderr, "kistron-web: cannot check the name for %s: %s\n", visitor.peer.c_str(),
                 claim.fault.c_str());
    stop_asking(visitor);
    close_visitor(visitor, text(kMsgWebCannotStart), LWS_CLOSE_STATUS_UNEXPECTED_CONDITION);
}

// A visitor named by a trusted web server, or by the doors' own arguments,
// gets a door at once; anyone else is asked for a name.
void welcome(Visitor& visitor, lws* wsi) {
    if (refuse_over_limit(visitor)) return;
    if (doors_have_name(relay.doors)) {
        door_for(visitor, "");
        return;
    }
    if (!relay.user_header.empty()) {
        std::string value = request_header(wsi, relay.user_header);
        if (trusted_peer(visitor.peer, relay.header_from)) {
            std::string name = header_name(value);
            if (!name.empty()) {
                door_for(visitor, name);
                return;
            }
        } else if (!value.empty()) {
            std::fprintf(stderr, "visitor from %s: its %s header is not believed from there (see --user-header-from)\n",
                         visitor.peer.c_str(), relay.user_header.c_str());
        }
    }
    ask_name(visitor);
}

// The bytes a visitor types at the name prompt: echoed, and the name taken
// at Enter; what follows Enter in the same frame is dropped, as the door
// drops type-ahead when it starts.
void type_name(Visitor& visitor, const unsigned char* bytes, size_t length) {
    std::string echo;
    size_t k = 0;
    while (k < length && !visitor.name.done) feed_name_line(visitor.name, bytes[k++], &echo);
    if (!echo.empty()) send_to_page(visitor, echo);
    if (visitor.name.done) take_name(visitor);
}

// A text frame from the page: the secret it keeps, before any key.
void page_says(Visitor& visitor, const std::string& frame) {
    if (frame.rfind(kSecretFrame, 0) != 0 || !visitor.secret.empty()) return;
    std::string secret = frame.substr(kSecretFrame.size());
    if (!secret_hash(secret).empty()) visitor.secret = secret;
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
        welcome(*visitor, wsi);
        return 0;
    }
    case LWS_CALLBACK_WSI_DESTROY:
        connection_gone(wsi);
        return 0;
    case LWS_CALLBACK_RECEIVE:
        if (!visitor) return 0;
        if (!lws_frame_is_binary(wsi)) {
            if (lws_is_first_fragment(wsi) && lws_is_final_fragment(wsi))
                page_says(*visitor, std::string(static_cast<const char*>(in), len));
            return 0;
        }
        if (visitor->asking) {
            type_name(*visitor, static_cast<const unsigned char*>(in), len);
            return 0;
        }
        if (!visitor->line) return 0;
        visitor->to_door.append(static_cast<const char*>(in), len);
        lws_callback_on_writable(visitor->line);
        if (visitor->to_door.size() > kMaxWaiting && !visitor->page_held) {
            visitor->page_held = true;
            lws_rx_flow_control(wsi, 0);
        }
        return 0;
    case LWS_CALLBACK_TIMER:
        if (visitor && visitor->asking) {
            std::fprintf(stderr, "visitor from %s gave no name\n", visitor->peer.c_str());
            stop_asking(*visitor);
            close_visitor(*visitor, text(kMsgWebDoorEnded), LWS_CLOSE_STATUS_NORMAL);
        }
        return 0;
    case LWS_CALLBACK_SERVER_WRITEABLE: {
        if (!visitor) return 0;
        if (!visitor->to_page_text.empty()) {
            std::string frame(LWS_PRE, '\0');
            frame += visitor->to_page_text;
            size_t n = visitor->to_page_text.size();
            if (lws_write(wsi, reinterpret_cast<unsigned char*>(frame.data()) + LWS_PRE, n,
                          LWS_WRITE_TEXT) < static_cast<int>(n))
                return -1;
            visitor->to_page_text.clear();
            lws_callback_on_writable(wsi);
            return 0;
        }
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
        if (visitor->asking) --relay.asking;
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
            close_visitor(*visitor, text(kMsgWebDoorEnded), LWS_CLOSE_STATUS_NORMAL);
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
    {kTextsProtocol, serve_page_texts, 0, 0, 0, nullptr, 0},
    {"kistron-line", on_line, 0, 0, 0, nullptr, 0},
    {"kistron-signals", on_signal, 0, 0, 0, nullptr, 0},
    {"kistron-accept", on_listener, 0, 0, 0, nullptr, 0},
    {"kistron-log", on_log, 0, 0, 0, nullptr, 0},
    {nullptr, nullptr, 0, 0, 0, nullptr, 0},
};
