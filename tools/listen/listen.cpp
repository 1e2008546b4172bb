// kistron-listen: accepts TCP connections and starts one door per caller,
// with the connected socket as its line (-p), the way a board would.
//
// Meant for trying remote play on one machine, so it listens on loopback
// unless told otherwise. Each door runs in DIR with standard input from
// /dev/null and its local copy of the output going to /dev/null or a log.
// With --telnet it first asks a telnet client for character mode, as a
// board's telnet front end would. With --translate a relay process stands
// between the caller and each door and translates as a board does for a
// UTF-8 client (translate.h); the door itself still speaks exact CP437.

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "common/door_count.h"
#include "common/door_log.h"
#include "common/shown_text.h"
#include "common/socket_activation.h"
#include "common/tool_cli.h"
#include "door/terminal_probe.h"
#include "relay.h"
#include "rlogin.h"
#include "messages/catalogue_file.h"
#include "messages/message_numbers.h"
#include "messages/messages.h"
#include "platform/cp437.h"
#include "platform/file_ops.h"

const ToolCli tool_cli = {
    "kistron-listen",
    "[--port N] [--bind ADDRESS] [--dir DIR] [--log FILE] [--door PATH] [--max-doors N] "
    "[--telnet] [--translate | --translate-auto] [--rlogin] [--allow ADDRESS[/BITS][=TAG]]... [--inetd] "
    "[-- door arguments]",
    "Accepts TCP connections and starts one door per caller with the connected\n"
    "socket as its -p handle, the way a board would. For trying remote play on\n"
    "one machine.\n",
    "Arguments after -- go to every door after -p.\n"
    "Exit codes: 64 usage, 66 the door, the directory or the log cannot be used,\n"
    "71 system error. With --inetd the door's own, or 65 a bad rlogin handshake,\n"
    "69 no door could be started, 76 the caller's terminal did not answer as an\n"
    "ANSI terminal.\n"};

namespace {

struct Options {
    std::string port = "2323";
    std::string bind = "127.0.0.1";
    std::string dir = ".";
    std::string log;
    std::string door;
    bool telnet = false;             // put a telnet client into character mode first
    bool translate = false;          // CP437 to UTF-8 and back between door and caller
    int max_doors = 10;
    bool translate_auto = false;     // translate for a caller whose terminal speaks UTF-8
    bool rlogin = false;             // the caller's name from an rlogin handshake
    bool inetd = false;              // one caller on standard input, no listening
    std::vector<AllowedBoard> allowed;  // empty: everyone who reaches the port
    std::vector<std::string> extra;  // passed to every door after -p
};

// Process-wide state: what the children need, opened once at start, and the
// flag the SIGCHLD handler raises.
struct ListenState {
    int listen_fd = -1;
    int dir_fd = -1;   // the doors' working directory
    int null_fd = -1;  // /dev/null, for the doors' standard input
    int out_fd = -1;   // the doors' standard output: /dev/null or the log
    int running = 0;   // doors (or their relays) started and not yet reaped
    bool logging = false;  // out_fd is the log: each door's copy comes through a pipe
    std::vector<std::pair<int, DoorLog>> copies;  // the read end of each door's pipe
    volatile sig_atomic_t child_ended = 0;
    std::string caller_name;  // in a child for an rlogin caller: the door's -n
    int last_end = 0;         // how the last child ended, as an exit code
};
ListenState state;

const char* program = tool_cli.program;

Options parse_options(int argc, char** argv) {
    Options options;
    PassedOn extra;
    read_arguments(
        argc, argv,
        {{"--port", 0, "N", "port to listen on (default 2323, 0: any free one)",
          [&](const char* value) {
              number_argument("--port", value, 0, 65535);
              options.port = value;
          }},
         {"--bind", 0, "ADDRESS", "numeric address to listen on (default 127.0.0.1)",
          [&](const char* value) { options.bind = value; }},
         {"--dir", 0, "DIR", "the doors' working directory, the door directory (default .)",
          [&](const char* value) { options.dir = value; }},
         {"--log", 0, "FILE", "append the doors' local copy to FILE (default /dev/null)",
          [&](const char* value) { options.log = value; }},
         {"--door", 0, "PATH", "the program to start (default: kistron beside the listener)",
          [&](const char* value) { options.door = value; }},
         {"--max-doors", 0, "N", "how many doors may run at once (default 10, up to 10000)",
          [&](const char* value) {
              options.max_doors = static_cast<int>(number_argument("--max-doors", value, 1, 10000));
          }},
         {"--telnet", 0, nullptr, "ask a telnet client for character mode first",
          [&](const char*) { options.telnet = true; }},
         {"--translate", 0, nullptr,
          "show the door's CP437 screens on a UTF-8 terminal: CP437 to\n"
          "UTF-8 (the pictographs of bytes 1-31 too), a home after each\n"
          "clear screen; typed UTF-8 reaches the door as CP437",
          [&](const char*) { options.translate = true; }},
         {"--translate-auto", 0, nullptr,
          "ask each caller's terminal first (a cursor position request\n"
          "and a UTF-8 character): translate as --translate does for one\n"
          "that speaks UTF-8, not for a CP437 one; one that does not\n"
          "answer gets a plain line and no door",
          [&](const char*) { options.translate_auto = true; }},
         {"--rlogin", 0, nullptr,
          "a door server for boards: the caller's name from the rlogin\n"
          "handshake (the server user, else the client user)",
          [&](const char*) { options.rlogin = true; }},
         {"--allow", 0, "ADDRESS[/BITS][=TAG]",
          "only these addresses or networks may connect (again for\n"
          "more); with --rlogin their callers' names get @TAG",
          [&](const char* value) {
              AllowedBoard board;
              std::string error;
              if (!parse_allowed(value, board, error)) usage_error(error);
              options.allowed.push_back(board);
          }},
         {"--inetd", 0, nullptr,
          "serve the one connection on standard input (inetd, systemd\n"
          "Accept=yes); a socket passed by systemd (Accept=no) is\n"
          "listened on instead of --bind and --port",
          [&](const char*) { options.inetd = true; }}},
        0, &extra);
    options.extra = extra.arguments;
    if (options.translate && options.translate_auto)
        usage_error("--translate and --translate-auto: one of them");
    if (options.rlogin && options.telnet)
        usage_error("--rlogin and --telnet: a line speaks one of them");
    if (options.rlogin && options.allowed.empty())
        usage_error("--rlogin needs --allow for each board that may connect");
    return options;
}

bool is_loopback(const sockaddr* address) {
    if (address->sa_family == AF_INET) {
        auto* in = reinterpret_cast<const sockaddr_in*>(address);
        return (ntohl(in->sin_addr.s_addr) >> 24) == 127;
    }
    if (address->sa_family == AF_INET6) {
        auto* in6 = reinterpret_cast<const sockaddr_in6*>(address);
        if (IN6_IS_ADDR_LOOPBACK(&in6->sin6_addr)) return true;
        return IN6_IS_ADDR_V4MAPPED(&in6->sin6_addr) && in6->sin6_addr.s6_addr[12] == 127;
    }
    return false;
}

// "127.0.0.1:2323" or "[::1]:2323".
std::string describe(const sockaddr* address) {
    char host[INET6_ADDRSTRLEN] = "?";
    unsigned port = 0;
    if (address->sa_family == AF_INET) {
        auto* in = reinterpret_cast<const sockaddr_in*>(address);
        inet_ntop(AF_INET, &in->sin_addr, host, sizeof host);
        port = ntohs(in->sin_port);
        return std::string(host) + ":" + std::to_string(port);
    }
    auto* in6 = reinterpret_cast<const sockaddr_in6*>(address);
    inet_ntop(AF_INET6, &in6->sin6_addr, host, sizeof host);
    port = ntohs(in6->sin6_port);
    std::string text = "[";  // appended, not summed: GCC 12's -Wrestrict errs on the sum
    text += host;
    text += "]:";
    return text + std::to_string(port);
}

void open_listener(const Options& options) {
    std::string why;
    int passed = -1;
    if (!systemd_listener(passed, why)) fail(kExitOsError, why);
    if (passed >= 0) {
        sockaddr_storage bound{};
        socklen_t length = sizeof bound;
        getsockname(passed, reinterpret_cast<sockaddr*>(&bound), &length);
        std::fprintf(stderr, "listening on %s (from systemd)\n",
                     describe(reinterpret_cast<sockaddr*>(&bound)).c_str());
        state.listen_fd = passed;
        return;
    }
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_NUMERICHOST | AI_NUMERICSERV | AI_PASSIVE;
    addrinfo* found = nullptr;
    int error = getaddrinfo(options.bind.c_str(), options.port.c_str(), &hints, &found);
    if (error) usage_error("--bind wants a numeric address, not " + options.bind);
    // Only an explicit --bind takes the door off loopback; say what that means.
    if (!is_loopback(found->ai_addr))
        std::fprintf(stderr, "%s: warning: %s is not loopback; anyone who reaches it gets a door\n",
                     program, options.bind.c_str());

    int fd = socket(found->ai_family, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) fail(kExitOsError, std::string("socket: ") + strerror(errno));
    int on = 1;
    setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    if (bind(fd, found->ai_addr, found->ai_addrlen) < 0)
        fail(kExitOsError, "cannot listen on " + describe(found->ai_addr) + ": " + strerror(errno));
    freeaddrinfo(found);
    if (listen(fd, 16) < 0) fail(kExitOsError, std::string("listen: ") + strerror(errno));

    sockaddr_storage bound{};
    socklen_t length = sizeof bound;
    getsockname(fd, reinterpret_cast<sockaddr*>(&bound), &length);
    std::fprintf(stderr, "listening on %s\n",
                 describe(reinterpret_cast<sockaddr*>(&bound)).c_str());
    state.listen_fd = fd;
}

std::string door_beside_listener() {
    std::string path = beside_program("kistron");
    if (path.empty()) fail(kExitOsError, std::string("cannot find myself: ") + strerror(errno));
    return path;
}

void prepare_children(Options& options) {
    // A descriptor 0, 1 or 2 left closed by whoever started us would be
    // handed out for a socket and then overwritten in the child.
    int spare;
    while ((spare = file_ops.open("/dev/null", O_RDWR, 0)) >= 0 && spare <= 2) {
    }
    if (spare > 2) file_ops.close(spare);
    if (options.door.empty()) options.door = door_beside_listener();
    if (file_ops.access(options.door.c_str(), X_OK) < 0)
        fail(kExitNoInput, "cannot run the door " + options.door + ": " + strerror(errno));
    state.dir_fd = file_ops.open(options.dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC, 0);
    if (state.dir_fd < 0) fail(kExitNoInput, "cannot use " + options.dir + ": " + strerror(errno));
    // What a caller is told comes from the door directory's message file.
    load_door_message_file(program, options.dir);
    state.null_fd = file_ops.open("/dev/null", O_RDWR | O_CLOEXEC, 0);
    if (state.null_fd < 0) fail(kExitOsError, std::string("/dev/null: ") + strerror(errno));
    state.out_fd = state.null_fd;
    if (!options.log.empty()) {
        state.out_fd = file_ops.open(options.log.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
        if (state.out_fd < 0)
            fail(kExitNoInput, "cannot write " + options.log + ": " + strerror(errno));
        state.logging = true;
    }
}

void on_child(int) { state.child_ended = 1; }

// In the child: the line becomes the door's -p handle, everything else the
// door does not need stays behind (all our own descriptors are close-on-exec).
[[noreturn]] void start_door(const Options& options, int line, const sigset_t& mask) {
    signal(SIGPIPE, SIG_DFL);
    signal(SIGCHLD, SIG_DFL);
    sigprocmask(SIG_SETMASK, &mask, nullptr);
    if (file_ops.fchdir(state.dir_fd) < 0 || dup2(state.null_fd, 0) < 0 || dup2(state.out_fd, 1) < 0 ||
        fcntl(line, F_SETFD, 0) < 0) {
        std::fprintf(stderr, "%s: cannot prepare the door: %s\n", program, strerror(errno));
        _exit(kExitOsError);
    }
    std::vector<std::string> arguments{options.door, "-p" + std::to_string(line)};
    arguments.insert(arguments.end(), options.extra.begin(), options.extra.end());
    // Last and whole, so that no word of it ends the name or passes for an option.
    if (!state.caller_name.empty()) arguments.push_back("-n" + state.caller_name);
    std::vector<char*> pointers;
    for (auto& argument : arguments) pointers.push_back(argument.data());
    pointers.push_back(nullptr);
    execv(options.door.c_str(), pointers.data());
    std::fprintf(stderr, "%s: cannot start %s: %s\n", program, options.door.c_str(),
                 strerror(errno));
    _exit(127);
}

// In the child for one caller with --translate: the door gets one end of a
// socket pair as its line, and this process carries the bytes between the
// other end and the caller, translated both ways (relay.h). It ends with the
// door's exit code, so the listener reports that.
[[noreturn]] void run_relay(const Options& options, int caller, const sigset_t& mask) {
    close(state.listen_fd);
    signal(SIGCHLD, SIG_DFL);
    int pair[2];
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) < 0) {
        std::fprintf(stderr, "%s: socketpair: %s\n", program, strerror(errno));
        _exit(kExitOsError);
    }
    pid_t door = fork();
    if (door < 0) {
        std::fprintf(stderr, "%s: cannot start a door: %s\n", program, strerror(errno));
        _exit(kExitOsError);
    }
    if (door == 0) {
        close(caller);
        close(pair[0]);
        start_door(options, pair[1], mask);
    }
    close(pair[1]);
    _exit(relay_door(caller, pair[0], door));
}

void reap_children() {
    state.child_ended = 0;
    int status = 0;
    pid_t pid;
    while ((pid = waitpid(-1, &status, WNOHANG)) > 0) {
        --state.running;
        state.last_end = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        if (WIFEXITED(status))
            std::fprintf(stderr, "pid %d exited with code %d\n", pid, WEXITSTATUS(status));
        else if (WIFSIGNALED(status))
            std::fprintf(stderr, "pid %d ended by signal %d\n", pid, WTERMSIG(status));
    }
}

// A caller's line that has gone without a word (a network that dropped, a
// client that stopped reading) is found out: keep-alive probes after a
// minute of silence, and a send that no one acknowledges for two minutes
// ends the connection, so neither door nor relay waits on it for ever.
void keep_watch(int fd) {
    int on = 1, idle = 60, interval = 10, probes = 6;
    unsigned timeout_ms = 120 * 1000;
    setsockopt(fd, SOL_SOCKET, SO_KEEPALIVE, &on, sizeof on);
    setsockopt(fd, IPPROTO_TCP, TCP_KEEPIDLE, &idle, sizeof idle);
    setsockopt(fd, IPPROTO_TCP, TCP_KEEPINTVL, &interval, sizeof interval);
    setsockopt(fd, IPPROTO_TCP, TCP_KEEPCNT, &probes, sizeof probes);
    setsockopt(fd, IPPROTO_TCP, TCP_USER_TIMEOUT, &timeout_ms, sizeof timeout_ms);
}

// Over --max-doors: the caller reads that every place is taken, in the door
// directory's language (in CP437, or in UTF-8 for --translate's clients),
// and the line is closed.
void refuse_caller(const Options& options, int line, const std::string& caller) {
    std::fprintf(stderr, "connection from %s refused: %d doors running\n", caller.c_str(),
                 state.running);
    std::string text = get_message(kMsgAllPlaces);
    // Appended piece by piece: GCC 12's -Wrestrict errs on " " + a string in Release.
    text += ' ';
    text += std::to_string(options.max_doors);
    text += ' ';
    text += get_message(kMsgPlacesTaken);
    text += "\r\n";
    if (options.translate) text = cp437::text_to_utf8(text);
    send(line, text.data(), text.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
    close(line);
}

// What a door wrote as its local copy, on its way to the log (door_log.h);
// at the end of the pipe the door has ended.
void take_copy(size_t which) {
    auto& [fd, log] = state.copies[which];
    char bytes[16384];
    ssize_t got = read(fd, bytes, sizeof bytes);
    if (got < 0 && (errno == EAGAIN || errno == EINTR)) return;
    if (got > 0) {
        copy_to_log(log, bytes, static_cast<size_t>(got));
        return;
    }
    close(fd);
    state.copies.erase(state.copies.begin() + static_cast<long>(which));
}

void take_caller(const Options& options, int line, const sockaddr* address, const sigset_t& mask);

void accept_one(const Options& options, const sigset_t& mask) {
    sockaddr_storage peer{};
    socklen_t length = sizeof peer;
    int line = accept4(state.listen_fd, reinterpret_cast<sockaddr*>(&peer), &length, SOCK_CLOEXEC);
    if (line < 0) {
        // A caller gone before we got to it, or a passing shortage: keep listening.
        if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR || errno == ECONNABORTED)
            return;
        std::fprintf(stderr, "%s: accept: %s\n", program, strerror(errno));
        if (errno == EMFILE || errno == ENFILE || errno == ENOBUFS || errno == ENOMEM) {
            timespec pause{0, 100 * 1000 * 1000};
            nanosleep(&pause, nullptr);
        }
        return;
    }
    take_caller(options, line, reinterpret_cast<sockaddr*>(&peer), mask);
}

// In the child for an rlogin caller: the handshake, and the name the door
// gets, with the board's tag.
void take_rlogin_name(const Options& options, int line, const sockaddr* peer) {
    const AllowedBoard* board = allowed_board(options.allowed, peer);
    std::string sent, error;
    if (!rlogin_handshake(line, 10000, sent, error)) {
        std::fprintf(stderr, "%s: %s: %s\n", program, describe(peer).c_str(), error.c_str());
        _exit(kExitData);
    }
    state.caller_name = board_caller_name(sent, board ? board->tag : "");
    if (state.caller_name.empty()) {
        std::fprintf(stderr, "%s: %s: the rlogin handshake names no caller\n", program,
                     describe(peer).c_str());
        _exit(kExitData);
    }
    std::fprintf(stderr, "%s: rlogin caller %s\n", describe(peer).c_str(),
                 text_for_sysop(state.caller_name).c_str());
}

// In the child for a caller with --translate-auto: whether the caller's
// terminal speaks UTF-8. One that does not answer as an ANSI terminal is
// told so, and the child ends without a door.
bool speaks_utf8(int line, const std::string& caller) {
    TerminalKind kind = probe_terminal(line, true, kProbeMs);
    if (kind == TerminalKind::kAnsiUtf8) return true;
    if (kind == TerminalKind::kAnsi) return false;
    if (kind == TerminalKind::kNoAnswer) {
        ssize_t told = send(line, kNeedsAnsi, std::strlen(kNeedsAnsi), MSG_NOSIGNAL);
        (void)told;
        std::fprintf(stderr, "%s: %s: the terminal did not answer as an ANSI terminal\n", program,
                     caller.c_str());
    }
    _exit(kExitNoAnsi);
}

// A caller's line, accepted or passed by inetd: the door for it (or the
// relay and its door); the line is closed here afterwards.
void take_caller(const Options& options, int line, const sockaddr* address, const sigset_t& mask) {
    keep_watch(line);
    std::string caller = describe(address);
    if (!options.allowed.empty() && !allowed_board(options.allowed, address)) {
        std::fprintf(stderr, "%s: %s refused: not an allowed address (see --allow)\n", program,
                     caller.c_str());
        close(line);
        return;
    }
    if (state.running >= options.max_doors) {
        refuse_caller(options, line, caller);
        return;
    }
    // What a board's telnet front end says before it hands the line over: we
    // echo and go ahead, so the client sends each key as it is typed. The
    // client's answers reach the door, whose driver takes telnet out of the input.
    static const unsigned char kCharacterMode[] = {255, 251, 1, 255, 251, 3};
    if (options.telnet &&
        send(line, kCharacterMode, sizeof kCharacterMode, MSG_NOSIGNAL) != sizeof kCharacterMode) {
        std::fprintf(stderr, "%s: %s hung up at once\n", program, caller.c_str());
        close(line);
        return;
    }
    // With a log, the door's copy passes through us, which keep it to its share.
    int copy[2] = {-1, -1};
    if (state.logging && pipe2(copy, O_CLOEXEC) < 0) {
        std::fprintf(stderr, "%s: cannot start a door for %s: pipe: %s\n", program, caller.c_str(),
                     strerror(errno));
        close(line);
        return;
    }
    pid_t pid = fork();
    if (pid == 0) {
        if (copy[0] >= 0) {
            close(copy[0]);
            state.out_fd = copy[1];
        }
        if (options.rlogin) take_rlogin_name(options, line, address);
        if (options.translate_auto && speaks_utf8(line, caller)) run_relay(options, line, mask);
        if (options.translate) run_relay(options, line, mask);
        start_door(options, line, mask);
    }
    if (copy[0] >= 0) {
        close(copy[1]);
        if (pid < 0) {
            close(copy[0]);
        } else {
            fcntl(copy[0], F_SETFL, O_NONBLOCK);
            DoorLog log;
            log.pid = pid;
            log.log_fd = state.out_fd;
            state.copies.emplace_back(copy[0], log);
        }
    }
    if (pid < 0) {
        std::fprintf(stderr, "%s: cannot start a door for %s: %s\n", program, caller.c_str(),
                     strerror(errno));
    } else {
        ++state.running;
        std::fprintf(stderr, "connection from %s, pid %d\n", caller.c_str(), pid);
    }
    close(line);
}

}  // namespace

int main(int argc, char** argv) {
    Options options = parse_options(argc, argv);
    allow_doors(options.max_doors);
    // First, so that no line for the sysop goes out on inetd's socket.
    int inetd_line = -1;
    std::string why;
    if (options.inetd && !inetd_connection(inetd_line, why)) fail(kExitUsage, why);
    prepare_children(options);
    if (!options.inetd) open_listener(options);

    // SIGCHLD is let through only while waiting in ppoll, so no exit goes
    // unnoticed between the check and the wait.
    signal(SIGPIPE, SIG_IGN);
    struct sigaction child {};
    child.sa_handler = on_child;
    sigemptyset(&child.sa_mask);
    sigaction(SIGCHLD, &child, nullptr);
    sigset_t blocked, original;
    sigemptyset(&blocked);
    sigaddset(&blocked, SIGCHLD);
    sigprocmask(SIG_BLOCK, &blocked, &original);
    // inetd's one caller; the service ends with its door, with the door's exit code.
    if (options.inetd) {
        sockaddr_storage peer{};
        socklen_t length = sizeof peer;
        getpeername(inetd_line, reinterpret_cast<sockaddr*>(&peer), &length);
        take_caller(options, inetd_line, reinterpret_cast<sockaddr*>(&peer), original);
        if (state.running == 0) return kExitUnavailable;
    }

    for (;;) {
        if (state.child_ended) reap_children();
        if (options.inetd && state.running == 0 && state.copies.empty()) return state.last_end;
        std::vector<pollfd> waiting{{state.listen_fd, POLLIN, 0}};
        for (const auto& [fd, log] : state.copies) waiting.push_back({fd, POLLIN, 0});
        int ready = ppoll(waiting.data(), waiting.size(), nullptr, &original);
        if (ready < 0 && errno != EINTR)
            fail(kExitOsError, std::string("poll: ") + strerror(errno));
        if (ready <= 0) continue;
        for (size_t i = waiting.size() - 1; i >= 1; --i)
            if (waiting[i].revents) take_copy(i - 1);
        if (waiting[0].revents & POLLIN) accept_one(options, original);
    }
}
