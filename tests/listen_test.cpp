// The loopback listener, run as a subprocess with a fake door that reports
// over its line what it was started with.

#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "support/file_text.h"
#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;

const std::string kListener = KISTRON_BUILD_DIR "/kistron-listen";

// Generous: only a hung listener ever waits this long.
constexpr int kPatienceMs = 20000;

// Writes what it was started with to the descriptor -p names, prints a line
// as its local copy, and ends with a code of its own.
const char* const kFakeDoor =
    "#!/bin/bash\n"
    "fd=${1#-p}\n"
    "in=$(readlink /proc/$$/fd/0) out=$(readlink /proc/$$/fd/1)\n"
    "{\n"
    "  printf 'args:'; printf ' [%s]' \"$@\"; printf '\\n'\n"
    "  printf 'cwd: %s\\n' \"$(pwd -P)\"\n"
    "  printf 'stdin: %s\\nstdout: %s\\n' \"$in\" \"$out\"\n"
    "} >&\"$fd\"\n"
    "echo 'local copy'\n"
    "exit 7\n";

// Says how many instance names the doors were told of, then stays until
// the caller hangs up.
const char* const kHoldingDoor =
    "#!/bin/bash\n"
    "fd=${1#-p}\n"
    "printf 'instances: %s\\n' \"${KISTRON_INSTANCES:-unset}\" >&\"$fd\"\n"
    "exec cat <&\"$fd\" >/dev/null\n";

// Reads whole lines from a descriptor, giving up after kPatienceMs.
struct LineReader {
    int fd = -1;
    std::string pending;

    bool next(std::string& line) {
        for (;;) {
            size_t end = pending.find('\n');
            if (end != std::string::npos) {
                line = pending.substr(0, end);
                pending.erase(0, end + 1);
                return true;
            }
            pollfd p{fd, POLLIN, 0};
            if (poll(&p, 1, kPatienceMs) <= 0) return false;
            char buffer[512];
            ssize_t got = read(fd, buffer, sizeof buffer);
            if (got <= 0) return false;
            pending.append(buffer, static_cast<size_t>(got));
        }
    }

    // Reads on until a line that starts with prefix; false at the end or on time-out.
    bool until(const std::string& prefix, std::string& line) {
        while (next(line))
            if (line.starts_with(prefix)) return true;
        return false;
    }
};

struct Listener {
    pid_t pid = -1;
    LineReader err;
};

Listener start_listener(const std::vector<std::string>& args) {
    int err[2];
    EXPECT_EQ(pipe(err), 0);
    Listener listener;
    listener.pid = fork();
    if (listener.pid == 0) {
        int null = open("/dev/null", O_RDWR);
        dup2(null, 0);
        dup2(null, 1);
        dup2(err[1], 2);
        close_range(3, ~0U, 0);
        std::vector<char*> argv{const_cast<char*>(kListener.c_str())};
        for (auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        execv(kListener.c_str(), argv.data());
        _exit(127);
    }
    close(err[1]);
    listener.err.fd = err[0];
    return listener;
}

int connect_to(int port) {
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    EXPECT_EQ(connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    return fd;
}

int local_port(int fd) {
    sockaddr_in address{};
    socklen_t length = sizeof address;
    getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
    return ntohs(address.sin_port);
}

std::string read_until_closed(int fd) {
    std::string data;
    char buffer[512];
    for (;;) {
        pollfd p{fd, POLLIN, 0};
        if (poll(&p, 1, kPatienceMs) <= 0) break;
        ssize_t got = read(fd, buffer, sizeof buffer);
        if (got <= 0) break;
        data.append(buffer, static_cast<size_t>(got));
    }
    return data;
}

class Listen : public ::testing::Test {
protected:
    void SetUp() override {
        door = dir / "fake-door";
        std::ofstream(door) << kFakeDoor;
        fs::permissions(door, fs::perms::owner_all);
        fs::create_directory(dir / "play");
    }
    void TearDown() override {
        if (listener.pid > 0) {
            kill(listener.pid, SIGTERM);
            waitpid(listener.pid, nullptr, 0);
        }
        if (listener.err.fd >= 0) close(listener.err.fd);
    }

    // Starts the listener on a port of the system's choosing and returns it.
    int listen(std::vector<std::string> extra) {
        std::vector<std::string> args{"--port",      "0",     "--door",
                                      door.string(), "--dir", (dir / "play").string()};
        args.insert(args.end(), extra.begin(), extra.end());
        listener = start_listener(args);
        std::string first;
        EXPECT_TRUE(listener.err.next(first));
        const std::string prefix = "listening on 127.0.0.1:";
        EXPECT_TRUE(first.starts_with(prefix)) << first;
        return first.starts_with(prefix) ? std::stoi(first.substr(prefix.size())) : 0;
    }

    // Connects as a caller, reads what the door said over the line, and
    // checks the listener's lines for this connection and its end.
    std::string call(int port) {
        int line = connect_to(port);
        std::string said = read_until_closed(line);
        std::string text;
        EXPECT_TRUE(listener.err.until(
            "connection from 127.0.0.1:" + std::to_string(local_port(line)) + ", pid ", text));
        std::string pid = text.substr(text.rfind(' ') + 1);
        EXPECT_TRUE(listener.err.until("pid " + pid + " ", text));
        EXPECT_EQ(text, "pid " + pid + " exited with code 7");
        close(line);
        return said;
    }

    TempDir temp;
    fs::path dir = temp.path(), door;
    Listener listener;
};

TEST_F(Listen, HandsEachCallerTheSocketAsTheDoorsLine) {
    int port = listen({"--", "-nHans Meier", "-r5"});
    ASSERT_NE(port, 0);

    // A caller who hangs up at once, with a reset, costs the listener nothing.
    int gone = connect_to(port);
    linger hard{1, 0};
    setsockopt(gone, SOL_SOCKET, SO_LINGER, &hard, sizeof hard);
    close(gone);

    for (int caller = 0; caller < 2; ++caller) {
        SCOPED_TRACE(caller);
        std::istringstream said(call(port));
        std::string args, cwd, in, out;
        std::getline(said, args);
        std::getline(said, cwd);
        std::getline(said, in);
        std::getline(said, out);
        // The door wrote to the descriptor it was told; that it reached this
        // socket shows the descriptor is the connection.
        EXPECT_TRUE(args.starts_with("args: [-p")) << args;
        EXPECT_TRUE(args.ends_with("] [-nHans Meier] [-r5]")) << args;
        EXPECT_EQ(cwd, "cwd: " + (dir / "play").string());
        EXPECT_EQ(in, "stdin: /dev/null");
        EXPECT_EQ(out, "stdout: /dev/null");
    }
}

// The copy passes through the listener, which keeps each door to 4 MB of the
// log, then says so in a line of its own.
TEST_F(Listen, SendsTheDoorsLocalCopyToTheLogWithinItsShare) {
    fs::path log = dir / "door.log";
    int port = listen({"--log", log.string()});
    ASSERT_NE(port, 0);
    std::string said = call(port);
    EXPECT_NE(said.find("stdout: pipe:["), std::string::npos) << said;
    EXPECT_EQ(read_text(log), "local copy\n");

    std::ofstream(door) << "#!/bin/bash\n"
                           "head -c 6000000 /dev/zero | tr '\\0' x\n"
                           "exit 7\n";
    int line = connect_to(port);
    std::string text;
    ASSERT_TRUE(listener.err.until("connection from ", text));
    std::string pid = text.substr(text.rfind(' ') + 1);
    ASSERT_TRUE(listener.err.until("pid " + pid + " ", text));
    close(line);
    // The listener has the last of the copy once its pipe has ended, which
    // the next door's whole copy shows.
    std::ofstream(door) << kFakeDoor;
    call(port);
    std::string cut = "\x1b[0m\r\nkistron-listen: the local copy of door pid " + pid +
                      " is cut here, after 4 MB\r\n";
    std::string logged = read_text(log);
    ASSERT_EQ(logged.find(cut), std::string("local copy\n").size() + (4u << 20)) << logged.size();
    EXPECT_EQ(logged.size(), logged.find(cut) + cut.size() + std::string("local copy\n").size());
    EXPECT_TRUE(logged.ends_with(cut + "local copy\n"));
}

TEST_F(Listen, AsksATelnetClientForCharacterModeBeforeTheDoorStarts) {
    int port = listen({"--telnet"});
    ASSERT_NE(port, 0);
    std::string said = call(port);
    // IAC WILL ECHO, IAC WILL SUPPRESS-GO-AHEAD, then the door's own bytes.
    EXPECT_TRUE(
        said.starts_with("\xff\xfb\x01\xff\xfb\x03"
                         "args: [-p"))
        << said;
}

// A door that tells its pid and handle, then waits until its caller hangs up.
const char* const kWaitingDoor =
    "#!/bin/bash\n"
    "fd=${1#-p}\n"
    "printf 'door %s on %s\\n' $$ \"$fd\" >&\"$fd\"\n"
    "while IFS= read -r -u \"$fd\" _; do :; done\n"
    "exit 4\n";

// The caller's line is watched even while no one speaks: keep-alive probes,
// and a time-out for sends that no one acknowledges. The door's own socket is
// looked at through a copy of its descriptor (pidfd_getfd).
TEST_F(Listen, KeepsWatchOnTheCallersLine) {
    std::ofstream(door) << kWaitingDoor;
    int port = listen({});
    ASSERT_NE(port, 0);
    int line = connect_to(port);
    LineReader said{line, {}};
    std::string text;
    ASSERT_TRUE(said.until("door ", text));
    int door_pid = 0, handle = -1;
    ASSERT_EQ(std::sscanf(text.c_str(), "door %d on %d", &door_pid, &handle), 2) << text;
    int pidfd = static_cast<int>(syscall(SYS_pidfd_open, door_pid, 0));
    int copy = pidfd < 0 ? -1 : static_cast<int>(syscall(SYS_pidfd_getfd, pidfd, handle, 0));
    // A sandbox that forbids taking another process's descriptor (a kernel
    // before 5.6, a seccomp filter) leaves nothing to look at.
    if (copy < 0 && (errno == ENOSYS || errno == EPERM)) {
        if (pidfd >= 0) close(pidfd);
        close(line);
        GTEST_SKIP() << "cannot copy the door's descriptor: " << strerror(errno);
    }
    ASSERT_GE(copy, 0) << strerror(errno);
    int keepalive = 0, idle = 0;
    unsigned timeout_ms = 0;
    socklen_t size = sizeof keepalive;
    getsockopt(copy, SOL_SOCKET, SO_KEEPALIVE, &keepalive, &size);
    size = sizeof idle;
    getsockopt(copy, IPPROTO_TCP, TCP_KEEPIDLE, &idle, &size);
    size = sizeof timeout_ms;
    getsockopt(copy, IPPROTO_TCP, TCP_USER_TIMEOUT, &timeout_ms, &size);
    EXPECT_EQ(keepalive, 1);
    EXPECT_EQ(idle, 60);
    EXPECT_EQ(timeout_ms, 120000u);
    close(copy);
    close(pidfd);
    close(line);
    EXPECT_TRUE(listener.err.until("pid ", text));
    EXPECT_TRUE(text.ends_with(" exited with code 4")) << text;
}

// Over --max-doors a caller reads that every place is taken and is let go;
// a place freed by a door's end goes to the next caller.
TEST_F(Listen, AtMostMaxDoorsRunAtOnce) {
    std::ofstream(door) << kWaitingDoor;
    int port = listen({"--max-doors", "1"});
    ASSERT_NE(port, 0);
    int first = connect_to(port);
    LineReader said{first, {}};
    std::string text;
    ASSERT_TRUE(said.until("door ", text));
    int second = connect_to(port);
    EXPECT_EQ(read_until_closed(second), "Alle 1 Pl\x84tze sind besetzt. Bitte sp\x84ter noch einmal.\r\n");
    EXPECT_TRUE(listener.err.until("connection from 127.0.0.1:" + std::to_string(local_port(second)), text));
    EXPECT_TRUE(text.ends_with(" refused: 1 doors running")) << text;
    close(second);
    close(first);
    EXPECT_TRUE(listener.err.until("pid ", text));
    int third = connect_to(port);
    LineReader next{third, {}};
    EXPECT_TRUE(next.until("door ", text)) << "no door for the caller after the freed place";
    close(third);
}

// The refusal speaks the door directory's message file: English here, and
// in UTF-8 for a --translate client.
TEST_F(Listen, TheRefusalIsInTheMessageFilesLanguage) {
    std::ofstream(door) << kWaitingDoor;
    const struct {
        bool english, translate;
        const char* refusal;
    } cases[] = {
        {true, false, "All 1 places are taken. Please try again later.\r\n"},
        {true, true, "All 1 places are taken. Please try again later.\r\n"},
        // German letters reach a translated client in UTF-8.
        {false, true, "Alle 1 Pl\xC3\xA4tze sind besetzt. Bitte sp\xC3\xA4ter noch einmal.\r\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.english ? "English" : "German") +
                     (c.translate ? ", translated" : ", CP437"));
        fs::path messages = dir / "play" / "kistron.msg";
        if (c.english)
            fs::copy_file(KISTRON_SOURCE_DIR "/languages/english.msg", messages,
                          fs::copy_options::overwrite_existing);
        else
            fs::remove(messages);
        std::vector<std::string> args{"--max-doors", "1"};
        if (c.translate) args.push_back("--translate");
        int port = listen(args);
        ASSERT_NE(port, 0);
        int first = connect_to(port);
        LineReader said{first, {}};
        std::string text;
        ASSERT_TRUE(said.until("door ", text));
        int second = connect_to(port);
        EXPECT_EQ(read_until_closed(second), c.refusal);
        close(second);
        close(first);
        TearDown();
        listener = {};
    }
}

// A --translate caller who stops reading while the door floods its line:
// the relay never blocks on him, so when the door ends it is reaped and the
// relay gone within its couple of seconds of flushing, not whenever the
// caller reads again.
TEST_F(Listen, AStalledTranslateCallerIsLetGoSoonAfterItsDoorEnds) {
    std::ofstream(door) << "#!/bin/bash\n"
                           "fd=${1#-p}\n"
                           "echo $$ > door.pid\n"
                           "timeout 1 cat /dev/zero >&\"$fd\"\n"
                           "echo \"door $$ ends\" >&2\n"
                           "exit 3\n";
    int port = listen({"--translate"});
    ASSERT_NE(port, 0);
    int line = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    int small = 4096;
    setsockopt(line, SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(connect(line, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    // Not a byte is read from here on.
    std::string text;
    ASSERT_TRUE(listener.err.until("connection from ", text));
    std::string relay = text.substr(text.rfind(' ') + 1);
    ASSERT_TRUE(listener.err.until("door ", text));
    EXPECT_TRUE(text.ends_with(" ends")) << text;
    ASSERT_TRUE(listener.err.until("pid " + relay + " ", text)) << "the relay never ended";
    EXPECT_EQ(text, "pid " + relay + " exited with code 3");
    // The relay reaped its door before it ended: no zombie is left.
    std::ifstream pid_file(dir / "play" / "door.pid");
    std::string door_pid;
    pid_file >> door_pid;
    ASSERT_FALSE(door_pid.empty());
    EXPECT_FALSE(fs::exists("/proc/" + door_pid)) << "door " << door_pid << " not reaped";
    close(line);
}

// Beyond the hundred instance names a door tries unless told, the doors are
// told how many may run; below it they are not.
TEST_F(Listen, TellsTheDoorsHowManyCopiesMayRun) {
    fs::path holding = dir / "holding-door";
    std::ofstream(holding) << kHoldingDoor;
    fs::permissions(holding, fs::perms::owner_all);
    for (const char* most : {"10", "1000"}) {
        SCOPED_TRACE(most);
        if (listener.pid > 0) {
            kill(listener.pid, SIGTERM);
            waitpid(listener.pid, nullptr, 0);
            close(listener.err.fd);
        }
        int port = listen({"--max-doors", most, "--door", holding.string()});
        ASSERT_NE(port, 0);
        int line = connect_to(port);
        LineReader said{line, {}};
        std::string text;
        ASSERT_TRUE(said.next(text));
        EXPECT_EQ(text, std::string("instances: ") + (most == std::string("10") ? "unset" : most));
        close(line);
    }
}

TEST_F(Listen, RefusesBadOptions) {
    struct Case {
        std::vector<std::string> args;
        int code;
        std::string message;
    };
    const std::string fake = door.string();
    const Case cases[] = {
        {{"--port"}, 64, "--port needs a value"},
        {{"--port", "telnet"}, 64, "--port wants a number"},
        {{"--port", "65536"}, 64, "--port wants a number"},
        {{"--bogus"}, 64, "unknown option --bogus"},
        {{"--max-doors", "0"}, 64, "--max-doors wants a number from 1 to 10000"},
        {{"--max-doors", "10001"}, 64, "--max-doors wants a number from 1 to 10000"},
        {{"--door", fake, "--port", "0", "--bind", "localhost"}, 64, "numeric address"},
        {{"--door", fake, "--dir", (dir / "none").string()}, 66, "cannot use"},
        {{"--door", (dir / "none").string()}, 66, "cannot run the door"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args.back());
        Listener run = start_listener(c.args);
        std::string text, line;
        while (run.err.next(line)) text += line + "\n";
        close(run.err.fd);
        int status = 0;
        waitpid(run.pid, &status, 0);
        EXPECT_TRUE(WIFEXITED(status));
        EXPECT_EQ(WEXITSTATUS(status), c.code) << text;
        EXPECT_NE(text.find(c.message), std::string::npos) << text;
    }
}

}  // namespace
