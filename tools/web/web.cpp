// kistron-web: a web front door. Serves the page with the terminal and
// relays each WebSocket connection the page opens to a door of its own
// (relay.h). This file reads the command line and runs the server.

#include <arpa/inet.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/signalfd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "common/door_count.h"
#include "common/socket_activation.h"
#include "common/shown_text.h"
#include "common/tool_cli.h"
#include "listener.h"
#include "relay.h"
#include "platform/file_ops.h"
#include "texts.h"

const ToolCli tool_cli = {
    "kistron-web",
    "[--bind ADDRESS] [--port N] [--dir DIR] [--max-doors N] [--log FILE] [--door PATH] "
    "[--ping SECONDS] [--page DIR] [--origin URL]... [--host NAME]... [--max-per-address N] "
    "[--inetd] [--user-header HEADER [--user-header-from ADDRESS]...] [-- door arguments]",
    "Serves a web page with a terminal and starts one door per visitor.\n"
    "\n",
    "Without a trusted --user-header a visitor types a name, which then belongs to\n"
    "that browser (kistron.claims in the door directory); a board caller's name in\n"
    "the list cannot be taken. kistron-scores release NAME lets go of a claim.\n"
    "Arguments after -- go to every door after its -p handle, for example -- -r30.\n"
    "Exit codes: 0 stopped by SIGTERM, SIGINT or SIGHUP, 64 usage, 66 the door,\n"
    "the directory, the log or the page cannot be used, 71 system error (the port\n"
    "cannot be had, or too few descriptors for --max-doors).\n",
};

namespace {

struct Options {
    std::string bind = "127.0.0.1";
    int port = 8023;
    int max_doors = 10;
    int ping_seconds = 30;
    std::string page;
    std::vector<std::string> origins;
    std::vector<std::string> hosts;
    int max_per_address = 32;
    std::string user_header;
    std::vector<std::string> header_from;
    DoorSettings doors;
    bool inetd = false;
};

// Process-wide state of the server.



std::string beside_us(const std::string& name) {
    std::string path = beside_program(name);
    return path.empty() ? name : path;
}

Options parse_options(int argc, char** argv) {
    Options options;
    auto bind = [&](const std::string& value) {
        unsigned char address[16];
        if (inet_pton(AF_INET, value.c_str(), address) != 1 &&
            inet_pton(AF_INET6, value.c_str(), address) != 1)
            usage_error("--bind wants a numeric address, not " + value);
        options.bind = value;
    };
    auto origin = [&](const std::string& value) {
        if (value.find("://") == std::string::npos || value.back() == '/')
            usage_error("--origin wants a scheme and a host, such as https://bbs.example, not " +
                        value);
        options.origins.push_back(value);
    };
    auto host = [&](const std::string& value) {
        if (value.empty() || value.find_first_of(":/[] ") != std::string::npos)
            usage_error("--host wants a host name without scheme or port, such as bbs.example, not " +
                        value);
        options.hosts.push_back(value);
    };
    auto user_header = [&](const std::string& value) {
        bool token = !value.empty();
        for (unsigned char c : value) token = token && (std::isalnum(c) || c == '-' || c == '_');
        if (!token) usage_error("--user-header wants a header's name, such as X-Remote-User, not " + value);
        options.user_header = value;
    };
    auto header_from = [&](const std::string& value) {
        unsigned char address[16];
        if (inet_pton(AF_INET, value.c_str(), address) != 1 &&
            inet_pton(AF_INET6, value.c_str(), address) != 1)
            usage_error("--user-header-from wants a numeric address, not " + value);
        options.header_from.push_back(value);
    };
    auto number = [](const char* name, long low, long high, int& into) {
        return [=, &into](const char* value) {
            into = static_cast<int>(number_argument(name, value, low, high));
        };
    };
    PassedOn extra;
    read_arguments(
        argc, argv,
        {{"--bind", 0, "ADDRESS", "numeric address to listen on (default 127.0.0.1)", bind},
         {"--inetd", 0, nullptr,
          "serve the one connection on standard input (inetd, systemd\n"
          "Accept=yes); a socket passed by systemd (Accept=no) is\n"
          "listened on instead of --bind and --port",
          [&](const char*) { options.inetd = true; }},
         {"--port", 0, "N", "port to listen on, 0 for any free one (default 8023)",
          number("--port", 0, 65535, options.port)},
         {"--dir", 0, "DIR", "the door directory, the doors' working directory (default .)",
          [&](const char* value) { options.doors.dir = value; }},
         {"--max-doors", 0, "N", "how many doors may run at once (default 10, up to 10000)",
          number("--max-doors", 1, 10000, options.max_doors)},
         {"--log", 0, "FILE",
          "append the doors' local copy of the screen here, at most 4 MB\n"
          "a door (default: dropped)",
          [&](const char* value) { options.doors.log = value; }},
         {"--door", 0, "PATH", "the program to start (default: kistron beside kistron-web)",
          [&](const char* value) { options.doors.door = value; }},
         {"--ping", 0, "SECONDS",
          "ask a silent page for a sign of life after this long, and hang\n"
          "up one that stays silent twice as long (default 30)",
          number("--ping", 1, 3600, options.ping_seconds)},
         {"--page", 0, "DIR",
          "the page's files (default: web/ beside kistron-web in a build,\n"
          KISTRON_WEB_INSTALLED_PAGE " from it when installed)",
          [&](const char* value) { options.page = value; }},
         {"--origin", 0, "URL",
          "a site whose pages may also open doors, such as\n"
          "https://bbs.example (may be given again); pages served\n"
          "from the Host they connect to always may",
          origin},
         {"--host", 0, "NAME",
          "a name visitors reach this server by, such as bbs.example\n"
          "(may be given again); requests for any other name than\n"
          "these, localhost and the --bind address are refused",
          host},
         {"--max-per-address", 0, "N",
          "connections one address may hold at once (default 32);\n"
          "behind a web server every visitor comes from its address",
          number("--max-per-address", 1, 100000, options.max_per_address)},
         {"--user-header", 0, "HEADER",
          "take the player's name from this request header, which a web\n"
          "server in front sets for the user it has logged in; the\n"
          "visitor then types no name",
          user_header},
         {"--user-header-from", 0, "ADDRESS",
          "believe that header only from this numeric address (may be\n"
          "given again; default: loopback only)",
          header_from}},
        0, &extra);
    options.doors.extra = extra.arguments;
    if (!options.header_from.empty() && options.user_header.empty())
        usage_error("--user-header-from belongs to --user-header");
    if (options.page.empty()) {
        options.page = beside_us("web");
        if (file_ops.access((options.page + "/index.html").c_str(), F_OK) != 0)
            options.page = beside_us(KISTRON_WEB_INSTALLED_PAGE);
    }
    return options;
}

bool is_loopback(const std::string& address) {
    in_addr v4{};
    if (inet_pton(AF_INET, address.c_str(), &v4) == 1) return (ntohl(v4.s_addr) >> 24) == 127;
    return address == "::1";
}

// Types lws does not know by itself.
const lws_protocol_vhost_options kMjs = {nullptr, nullptr, ".mjs", "text/javascript"};
const lws_protocol_vhost_options kTypes = {&kMjs, nullptr, ".ttf", "font/ttf"};

void check_page(std::string& page) {
    char real[PATH_MAX];
    struct stat st {};
    if (!file_ops.realpath(page.c_str(), real) || file_ops.stat((std::string(real) + "/index.html").c_str(), &st))
        fail(kExitNoInput,
             "cannot serve the page from " + page + "/index.html: " + std::strerror(errno));
    page = real;
}

// Every descriptor the system lets us have: the soft limit raised to the
// hard one, and no more than lws keeps a table for. Returns how many.
int raise_descriptor_limit() {
    constexpr rlim_t kMost = 65536;
    rlimit limit{};
    if (getrlimit(RLIMIT_NOFILE, &limit) != 0) return 1024;
    if (limit.rlim_cur < limit.rlim_max) {
        limit.rlim_cur = limit.rlim_max;
        setrlimit(RLIMIT_NOFILE, &limit);
        getrlimit(RLIMIT_NOFILE, &limit);
    }
    return static_cast<int>(std::min(limit.rlim_cur, kMost));
}

// The connections there is room for: every descriptor but a few of our own
// (standard ones, the listener, signals, the door directory, the log, lws's
// own) and each door's line and copy.
ListenerLimits connection_limits(const Options& options, int descriptors) {
    constexpr int kOwn = 32;
    ListenerLimits limits;
    limits.total = descriptors - kOwn - 2 * options.max_doors;
    if (limits.total < 8)
        fail(kExitOsError, "only " + std::to_string(descriptors) +
                               " descriptors may be open (ulimit -n), too few for " +
                               std::to_string(options.max_doors) + " doors; allow at least " +
                               std::to_string(kOwn + 8 + 2 * options.max_doors));
    limits.per_address = std::min(options.max_per_address, limits.total);
    return limits;
}

// The library's own lines may quote what a visitor sent.
void log_lws(int level, const char* line) {
    if (!(level & (LLL_ERR | LLL_WARN))) return;
    std::string text = line;
    if (!text.empty() && text.back() == '\n') text.pop_back();
    std::fprintf(stderr, "kistron-web: %s\n", text_for_sysop(text).c_str());
}

}  // namespace

int main(int argc, char** argv) {
    Options options = parse_options(argc, argv);
    // Taken first, so that no line for the sysop goes out on inetd's socket.
    int inetd_fd = -1, passed = -1;
    std::string why;
    if (options.inetd && !inetd_connection(inetd_fd, why)) fail(kExitUsage, why);
    if (!options.inetd && !systemd_listener(passed, why)) fail(kExitOsError, why);
    // A passed socket's address stands for --bind: the name it answers to.
    if (passed >= 0) use_listener(passed, options.bind);
    relay.doors = options.doors;
    relay.max_doors = options.max_doors;
    relay.origins = options.origins;
    relay.user_header = options.user_header;
    relay.header_from = options.header_from;
    // Our own names: the bound address, localhost, and those given.
    relay.hosts = options.hosts;
    relay.hosts.push_back(options.bind);
    relay.hosts.push_back("localhost");
    relay.any_address = options.bind == "0.0.0.0" || options.bind == "::";
    // Beyond a hundred the doors are told how many copies may run.
    allow_doors(options.max_doors);
    int descriptors = raise_descriptor_limit();
    ListenerLimits limits = connection_limits(options, descriptors);
    std::string error;
    if (!prepare_doors(relay.doors, error)) fail(kExitNoInput, error);
    check_page(options.page);
    load_web_texts(relay.doors.dir);
    // The names' claims and the list are the door directory's, found from
    // here on as the doors find them (the doors' own paths are settled).
    if (file_ops.chdir(relay.doors.dir.c_str()) != 0)
        fail(kExitNoInput, "cannot use the door directory " + relay.doors.dir + ": " + std::strerror(errno));
    if (inetd_fd < 0 && !is_loopback(options.bind))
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
    // texts.json, the page's texts in the door's language, comes from us;
    // everything else from the page's folder.
    lws_http_mount texts{};
    texts.mountpoint = kTextsPath;
    texts.mountpoint_len = static_cast<unsigned char>(std::strlen(kTextsPath));
    texts.origin = kTextsProtocol;
    texts.origin_protocol = LWSMPRO_CALLBACK;
    lws_http_mount mount{};
    texts.mount_next = &mount;
    mount.mountpoint = "/";
    mount.mountpoint_len = 1;
    mount.origin = options.page.c_str();
    mount.def = "index.html";
    mount.origin_protocol = LWSMPRO_FILE;
    mount.extra_mimetypes = &kTypes;

    std::string fault;
    if (inetd_fd < 0 && passed < 0 && !open_listener(options.bind, options.port, fault))
        fail(kExitOsError,
             "cannot listen on " + options.bind + " port " + std::to_string(options.port) + fault);

    lws_context_creation_info info{};
    info.port = CONTEXT_PORT_NO_LISTEN;  // we accept ourselves (listener.h)
    info.fd_limit_per_thread = static_cast<unsigned>(descriptors);
    info.protocols = kRelayProtocols;
    info.mounts = &texts;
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
    lws_context* context = lws_create_context(&info);
    relay.vhost = context ? lws_get_vhost_by_name(context, "kistron-web") : nullptr;
    if (!relay.vhost || (inetd_fd < 0 && !watch_listener(relay.vhost, limits)))
        fail(kExitOsError, "cannot serve on " + options.bind + " port " + std::to_string(options.port));
    int port = listener_port();
    if (inetd_fd >= 0) {
        std::string local;
        bool taken = take_connection(relay.vhost, limits, inetd_fd, local);
        relay.hosts.push_back(local);
        if (!taken) fail(kExitOsError, "cannot serve the connection inetd passed");
    }

    lws_adopt_desc_t adopt{};
    adopt.vh = relay.vhost;
    adopt.type = LWS_ADOPT_RAW_FILE_DESC;
    adopt.fd.filefd = signals;
    adopt.vh_prot_name = "kistron-signals";
    if (!lws_adopt_descriptor_vhost_via_info(&adopt))
        fail(kExitOsError, "cannot watch for signals");

    bool v6 = options.bind.find(':') != std::string::npos;
    if (inetd_fd < 0)
        std::fprintf(stderr, "listening on http://%s%s%s:%d/%s\n", v6 ? "[" : "",
                     options.bind.c_str(), v6 ? "]" : "", port, passed >= 0 ? " (from systemd)" : "");
    // inetd's service ends once its one connection has closed.
    while (!relay.stopping && (inetd_fd < 0 || connections_held() > 0))
        if (lws_service(context, 0) < 0) break;
    // Every open line is hung up here; the doors end by themselves.
    lws_context_destroy(context);
    return 0;
}
