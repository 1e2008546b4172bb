// kistron-web: a web front door. Serves the page with the terminal and, for
// each WebSocket connection the page opens, starts a door of its own with one
// end of a socket pair as its line (-p), relaying bytes both ways unchanged.
//
// Closing the page hangs up the door's line; a door that ends closes the
// page's connection with a line saying so. At most --max-doors doors run at
// once; a visitor over the limit is told so and the connection is closed.

#include <arpa/inet.h>
#include <libwebsockets.h>
#include <signal.h>
#include <sys/signalfd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "doors.h"
#include "tool_cli.h"

namespace {

constexpr int kExitNoInput = 66;
constexpr int kExitOsError = 71;

// Above this many bytes waiting for one side, the other side is not read
// until they have gone, so a stalled page or door cannot make us grow.
constexpr size_t kMaxWaiting = 64 * 1024;
constexpr size_t kChunk = 4096;

// What the visitor reads when the connection closes (at most 123 bytes each).
const char* const kDoorEnded = "Das Spiel ist beendet. Neu laden, um wieder zu spielen.";
const char* const kCannotStart = "Das Spiel kann gerade nicht starten. Bitte sp\xC3\xA4ter noch einmal.";
// WebSocket close code 1013, "try again later".
constexpr int kCloseTryLater = 1013;

const ToolCli cli = {
    "kistron-web",
    "[--bind ADDRESS] [--port N] [--dir DIR] [--max-doors N] [--log FILE] [--door PATH] "
    "[--ping SECONDS] [--page DIR] [-- door arguments]",
    "Serves a web page with a terminal and starts one door per visitor.\n"
    "\n"
    "  --bind ADDRESS   numeric address to listen on (default 127.0.0.1)\n"
    "  --port N         port to listen on, 0 for any free one (default 8023)\n"
    "  --dir DIR        the door directory, the doors' working directory (default .)\n"
    "  --max-doors N    how many doors may run at once (default 10)\n"
    "  --log FILE       append the doors' local copy of the screen here (default: dropped)\n"
    "  --door PATH      the program to start (default: kistron beside kistron-web)\n"
    "  --ping SECONDS   ask a silent page for a sign of life after this long, and hang\n"
    "                   up one that stays silent twice as long (default 30)\n"
    "  --page DIR       the page's files (default: web/ beside kistron-web in a build,\n"
    "                   " KISTRON_WEB_INSTALLED_PAGE " from it when installed)\n"
    "  --help           show this and exit\n"
    "Arguments after -- go to every door after its -p handle, for example -- -r30.\n",
};

struct Options {
    std::string bind = "127.0.0.1";
    int port = 8023;
    int max_doors = 10;
    int ping_seconds = 30;
    std::string page;
    DoorSettings doors;
};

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

// Process-wide state of the server.
struct WebState {
    Options options;
    lws_context* context = nullptr;
    lws_vhost* vhost = nullptr;
    int running = 0;  // doors started and not yet reaped
    bool stopping = false;
};
WebState web;

[[noreturn]] void fail(int code, const std::string& text) {
    std::fprintf(stderr, "kistron-web: %s\n", text.c_str());
    std::exit(code);
}

[[noreturn]] void usage(const std::string& text) { usage_error(cli, text); }

int number_option(const std::string& name, const std::string& value, long low, long high) {
    return static_cast<int>(number_argument(cli, name.c_str(), value.c_str(), low, high));
}

std::string beside_us(const std::string& name) {
    char self[PATH_MAX];
    ssize_t length = readlink("/proc/self/exe", self, sizeof self - 1);
    if (length < 0) return name;
    std::string path(self, static_cast<size_t>(length));
    return path.substr(0, path.rfind('/') + 1) + name;
}

Options parse_options(int argc, char** argv) {
    Options options;
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        if (arg == "--") {
            options.doors.extra.assign(argv + i + 1, argv + argc);
            break;
        }
        if (is_help(argv[i])) show_help(cli);
        if (arg != "--bind" && arg != "--port" && arg != "--dir" && arg != "--max-doors" &&
            arg != "--log" && arg != "--door" && arg != "--page" && arg != "--ping")
            usage("unknown option " + arg);
        if (i + 1 >= argc) usage(arg + " needs a value");
        std::string value = argv[++i];
        if (arg == "--bind") {
            unsigned char address[16];
            if (inet_pton(AF_INET, value.c_str(), address) != 1 &&
                inet_pton(AF_INET6, value.c_str(), address) != 1)
                usage("--bind wants a numeric address, not " + value);
            options.bind = value;
        } else if (arg == "--port") {
            options.port = number_option(arg, value, 0, 65535);
        } else if (arg == "--max-doors") {
            options.max_doors = number_option(arg, value, 1, 100);
        } else if (arg == "--ping") {
            options.ping_seconds = number_option(arg, value, 1, 3600);
        } else if (arg == "--dir") {
            options.doors.dir = value;
        } else if (arg == "--log") {
            options.doors.log = value;
        } else if (arg == "--door") {
            options.doors.door = value;
        } else {
            options.page = value;
        }
    }
    if (options.page.empty()) {
        options.page = beside_us("web");
        if (access((options.page + "/index.html").c_str(), F_OK) != 0)
            options.page = beside_us(KISTRON_WEB_INSTALLED_PAGE);
    }
    return options;
}

bool is_loopback(const std::string& address) {
    in_addr v4{};
    if (inet_pton(AF_INET, address.c_str(), &v4) == 1) return (ntohl(v4.s_addr) >> 24) == 127;
    return address == "::1";
}

void close_visitor(Visitor& visitor, const std::string& text, int code) {
    if (visitor.closing.empty()) {
        visitor.closing = text;
        visitor.closing_code = code;
    }
    lws_callback_on_writable(visitor.socket);
}

void door_for(Visitor& visitor) {
    if (web.running >= web.options.max_doors) {
        std::fprintf(stderr, "visitor from %s refused: %d doors running\n", visitor.peer.c_str(),
                     web.running);
        close_visitor(visitor,
                      "Alle " + std::to_string(web.options.max_doors) +
                          " Pl\xC3\xA4tze sind besetzt. Bitte sp\xC3\xA4ter noch einmal.",
                      kCloseTryLater);
        return;
    }
    std::string error;
    int fd = -1;
    pid_t pid = start_door(web.options.doors, fd, error);
    if (pid < 0) {
        std::fprintf(stderr, "kistron-web: cannot start a door for %s: %s\n",
                     visitor.peer.c_str(), error.c_str());
        close_visitor(visitor, kCannotStart, LWS_CLOSE_STATUS_UNEXPECTED_CONDITION);
        return;
    }
    ++web.running;
    std::fprintf(stderr, "visitor from %s, pid %d\n", visitor.peer.c_str(), pid);
    lws_adopt_desc_t adopt{};
    adopt.vh = web.vhost;
    adopt.type = LWS_ADOPT_RAW_FILE_DESC;
    adopt.fd.filefd = fd;
    adopt.vh_prot_name = "kistron-line";
    adopt.opaque = &visitor;
    visitor.line_fd = fd;
    visitor.line = lws_adopt_descriptor_vhost_via_info(&adopt);
    // Without the line the door finds itself hung up and ends by itself.
    if (!visitor.line) close_visitor(visitor, kCannotStart, LWS_CLOSE_STATUS_UNEXPECTED_CONDITION);
}

// The page's side: the WebSocket, and the page's files through the mount.
int on_page(lws* wsi, lws_callback_reasons reason, void* user, void* in, size_t len) {
    auto** slot = static_cast<Visitor**>(user);
    Visitor* visitor = slot ? *slot : nullptr;
    switch (reason) {
    case LWS_CALLBACK_ESTABLISHED: {
        visitor = new Visitor;
        *slot = visitor;
        visitor->socket = wsi;
        char peer[64] = "?";
        lws_get_peer_simple(wsi, peer, sizeof peer);
        // A v4 visitor on the dual-stack socket reads better without the v6 prefix.
        visitor->peer = std::strncmp(peer, "::ffff:", 7) ? peer : peer + 7;
        door_for(*visitor);
        return 0;
    }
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

// Signals arrive through a signalfd, in the same loop as everything else.
int on_signal(lws* wsi, lws_callback_reasons reason, void*, void*, size_t) {
    if (reason != LWS_CALLBACK_RAW_RX_FILE) return 0;
    signalfd_siginfo info{};
    while (read(lws_get_socket_fd(wsi), &info, sizeof info) == sizeof info) {
        if (info.ssi_signo != SIGCHLD) {
            web.stopping = true;
            continue;
        }
        for (const DoorEnd& end : reap_doors()) {
            --web.running;
            std::fprintf(stderr, "pid %d %s\n", end.pid, end.how.c_str());
        }
    }
    return 0;
}

const lws_protocols kProtocols[] = {
    {"kistron", on_page, sizeof(Visitor*), kChunk, 0, nullptr, 0},
    {"kistron-line", on_line, 0, 0, 0, nullptr, 0},
    {"kistron-signals", on_signal, 0, 0, 0, nullptr, 0},
    {nullptr, nullptr, 0, 0, 0, nullptr, 0},
};

// Types lws does not know by itself.
const lws_protocol_vhost_options kMjs = {nullptr, nullptr, ".mjs", "text/javascript"};
const lws_protocol_vhost_options kTypes = {&kMjs, nullptr, ".ttf", "font/ttf"};

void check_page(std::string& page) {
    char real[PATH_MAX];
    struct stat st {};
    if (!realpath(page.c_str(), real) || stat((std::string(real) + "/index.html").c_str(), &st))
        fail(kExitNoInput,
             "cannot serve the page from " + page + "/index.html: " + std::strerror(errno));
    page = real;
}

// Binds the address ourselves first: lws would wait for an address that is
// not (yet) the machine's, and tells only its own numbers when it cannot
// bind. Returns ": cause", or "" when the address can be had.
std::string why_not_listening(const Options& options) {
    sockaddr_storage address{};
    socklen_t length = sizeof(sockaddr_in);
    auto* v4 = reinterpret_cast<sockaddr_in*>(&address);
    auto* v6 = reinterpret_cast<sockaddr_in6*>(&address);
    if (inet_pton(AF_INET, options.bind.c_str(), &v4->sin_addr) == 1) {
        v4->sin_family = AF_INET;
        v4->sin_port = htons(static_cast<uint16_t>(options.port));
    } else {
        inet_pton(AF_INET6, options.bind.c_str(), &v6->sin6_addr);
        v6->sin6_family = AF_INET6;
        v6->sin6_port = htons(static_cast<uint16_t>(options.port));
        length = sizeof(sockaddr_in6);
    }
    int fd = socket(address.ss_family, SOCK_STREAM | SOCK_CLOEXEC, 0);
    int on = 1;
    setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    bool bound = fd >= 0 && bind(fd, reinterpret_cast<sockaddr*>(&address), length) == 0;
    std::string cause = bound ? "" : std::string(": ") + std::strerror(errno);
    if (fd >= 0) close(fd);
    return cause;
}

void log_lws(int level, const char* line) {
    if (level & (LLL_ERR | LLL_WARN)) std::fprintf(stderr, "kistron-web: %s", line);
}

}  // namespace

int main(int argc, char** argv) {
    web.options = parse_options(argc, argv);
    Options& options = web.options;
    std::string error;
    if (!prepare_doors(options.doors, error)) fail(kExitNoInput, error);
    check_page(options.page);
    if (!is_loopback(options.bind))
        std::fprintf(stderr, "kistron-web: warning: %s is not loopback; anyone who reaches it gets a door\n",
                     options.bind.c_str());

    // The doors get the mask we were started with back (doors.cpp).
    sigset_t handled;
    sigemptyset(&handled);
    for (int sig : {SIGCHLD, SIGTERM, SIGINT, SIGHUP}) sigaddset(&handled, sig);
    sigprocmask(SIG_BLOCK, &handled, nullptr);
    signal(SIGPIPE, SIG_IGN);
    int signals = signalfd(-1, &handled, SFD_NONBLOCK | SFD_CLOEXEC);
    if (signals < 0) fail(kExitOsError, std::string("signalfd: ") + std::strerror(errno));

    lws_set_log_level(LLL_ERR | LLL_WARN, log_lws);
    lws_http_mount mount{};
    mount.mountpoint = "/";
    mount.mountpoint_len = 1;
    mount.origin = options.page.c_str();
    mount.def = "index.html";
    mount.origin_protocol = LWSMPRO_FILE;
    mount.extra_mimetypes = &kTypes;

    lws_context_creation_info info{};
    info.port = options.port;
    info.iface = options.bind.c_str();
    info.protocols = kProtocols;
    info.mounts = &mount;
    info.vhost_name = "kistron-web";
    // A page that has been silent for a while is asked for a sign of life; one
    // that does not answer, because its network went without a word, is taken
    // as hung up, so its door does not hold a place for hours. The pings also
    // keep a web server in front from timing out a visitor who thinks.
    lws_retry_bo_t idle{};
    idle.secs_since_valid_ping = static_cast<uint16_t>(options.ping_seconds);
    idle.secs_since_valid_hangup = static_cast<uint16_t>(2 * options.ping_seconds);
    info.retry_and_idle_policy = &idle;
    info.gid = -1;
    info.uid = -1;
    std::string fault = why_not_listening(options);
    if (!fault.empty())
        fail(kExitOsError, "cannot listen on " + options.bind + " port " +
                               std::to_string(options.port) + fault);
    web.context = lws_create_context(&info);
    web.vhost = web.context ? lws_get_vhost_by_name(web.context, "kistron-web") : nullptr;
    int port = web.vhost ? lws_get_vhost_listen_port(web.vhost) : -1;
    if (port <= 0)
        fail(kExitOsError, "cannot listen on " + options.bind + " port " +
                               std::to_string(options.port) + why_not_listening(options));

    lws_adopt_desc_t adopt{};
    adopt.vh = web.vhost;
    adopt.type = LWS_ADOPT_RAW_FILE_DESC;
    adopt.fd.filefd = signals;
    adopt.vh_prot_name = "kistron-signals";
    if (!lws_adopt_descriptor_vhost_via_info(&adopt))
        fail(kExitOsError, "cannot watch for signals");

    bool v6 = options.bind.find(':') != std::string::npos;
    std::fprintf(stderr, "listening on http://%s%s%s:%d/\n", v6 ? "[" : "", options.bind.c_str(),
                 v6 ? "]" : "", port);
    while (!web.stopping)
        if (lws_service(web.context, 0) < 0) break;
    // Every open line is hung up here; the doors end by themselves.
    lws_context_destroy(web.context);
    return 0;
}
