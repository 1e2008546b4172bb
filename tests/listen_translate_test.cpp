// The listener's translation for UTF-8 clients: byte tables for both
// directions, then a real telnet client in a real terminal (tmux) beside the
// local game in the same terminal, screen for screen.

#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "support/subprocess.h"
#include "support/temp_dir.h"
#include "listen/translate.h"

namespace {

namespace fs = std::filesystem;

std::string file_text(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::string output_of(const std::vector<std::string>& chunks, bool telnet = false) {
    OutputTranslation state;
    state.telnet = telnet;
    std::string out;
    for (const auto& chunk : chunks) translate_output(state, chunk.data(), chunk.size(), &out);
    return out;
}

std::string input_of(const std::vector<std::string>& chunks) {
    InputTranslation state;
    std::string out;
    for (const auto& chunk : chunks) translate_input(state, chunk.data(), chunk.size(), &out);
    return out;
}

TEST(ListenTranslate, DoorToClient) {
    struct Case {
        const char* what;
        std::vector<std::string> door;  // chunks as they come off the line
        std::string client;
        bool telnet = false;
    };
    const std::vector<Case> cases = {
        {"ASCII", {"Hans 12"}, "Hans 12"},
        {"CP437 high half", {"\xc9\xcd\xbb\x84\xe1\xfa"}, "╔═╗äß·"},
        {"pictographs of 1..31 and 127",
         {std::string("\x01\x02\x03\x04\x05\x06\x0b\x0c\x0e\x0f\x10\x11\x12\x13\x14\x15\x16\x17"
                      "\x18\x19\x1a\x1c\x1d\x1e\x1f\x7f")},
         "☺☻♥♦♣♠♂♀♫☼►◄↕‼¶§▬↨↑↓→∟↔▲▼⌂"},
        {"the controls the screens use stay controls",
         {std::string("a\r\nb\bc\td\a\0e", 12)},
         std::string("a\r\nb\bc\td\a\0e", 12)},
        {"colours and cursor sequences unchanged",
         {"\x1b[0;30;47m\x1b[1;30m\x1b[05;10H\x1b[D\x04"},
         "\x1b[0;30;47m\x1b[1;30m\x1b[05;10H\x1b[D♦"},
        {"a clear screen is followed by a home", {"\x1b[2J\x1b[40m"}, "\x1b[2J\x1b[H\x1b[40m"},
        {"the clear split across reads", {"\x1b", "[", "2", "J"}, "\x1b[2J\x1b[H"},
        {"other erases are no clear", {"\x1b[J\x1b[0J\x1b[12J\x1b[K"}, "\x1b[J\x1b[0J\x1b[12J\x1b[K"},
        {"CP437 bytes inside no sequence", {"\x1b[1m\xdb\x1b[0m"}, "\x1b[1m█\x1b[0m"},
        {"a two-byte escape", {"\x1b" "7\x04\x1b" "8"}, "\x1b" "7♦\x1b" "8"},
        {"a byte that ends no sequence stands for itself", {"\x1b[1\x04"}, "\x1b[1♦"},
        {"a doubled 255 towards a telnet client is one", {"a\xff", "\xff" "b"}, "a\u00a0b", true},
        {"a lone 255 is still a character", {"a\xff" "b"}, "a\u00a0b", true},
        {"without telnet every 255 is one", {"\xff\xff"}, "\u00a0\u00a0"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(output_of(c.door, c.telnet), c.client);
    }
}

TEST(ListenTranslate, ClientToDoor) {
    struct Case {
        const char* what;
        std::vector<std::string> client;
        std::string door;
    };
    const std::vector<Case> cases = {
        {"ASCII and line ends", {std::string("Hans\r\0x\r\n", 9)}, std::string("Hans\r\0x\r\n", 9)},
        {"cursor keys", {"\x1b[A\x1b[D"}, "\x1b[A\x1b[D"},
        {"UTF-8 that CP437 has", {"J\xc3\xb6rg \xc3\xa4\xc3\x9f"}, "J\x94rg \x84\xe1"},
        {"split across reads", {"\xc3", "\xa4", "\xe2\x95", "\x94"}, "\x84\xc9"},
        {"UTF-8 that CP437 lacks", {"\xe2\x82\xac!"}, "?!"},
        {"not UTF-8 passes as it is", {"\x84\xc3" "x\xff\xff"}, "\x84\xc3" "x\xff\xff"},
        {"an overlong form passes as it is", {"\xc0\x80\xe0\x80\x80"}, "\xc0\x80\xe0\x80\x80"},
        {"telnet negotiations untouched",
         {"\xff\xfd\x01\xff\xfb\x1f\xff\xfa\x1f\x00\xc8\x00\x18\xff\xf0\xc3\xa4"},
         "\xff\xfd\x01\xff\xfb\x1f\xff\xfa\x1f\x00\xc8\x00\x18\xff\xf0\x84"},
        {"a negotiation split across reads", {"\xff", "\xfb", "\xc3", "\xc3\xa4"}, "\xff\xfb\xc3\x84"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(input_of(c.client), c.door);
    }
}

// --- a real telnet client in a real terminal -----------------------------

constexpr int kPatienceMs = 20000;

// tmux with a server of its own, in a UTF-8 locale, with no user settings.
struct Tmux {
    std::string socket;

    CapturedRun run(const std::vector<std::string>& args) const {
        SpawnOptions options;
        options.args = {"/usr/bin/env", "tmux", "-S", socket, "-f", "/dev/null"};
        options.args.insert(options.args.end(), args.begin(), args.end());
        options.env = {"LC_ALL=C.UTF-8", "TERM=xterm-256color"};
        return run_captured(options, kPatienceMs);
    }
    // A window of 80 x 24 running `command` (through the shell).
    void start(const std::string& name, const std::string& command) const {
        CapturedRun r = run({"new-session", "-d", "-s", name, "-x", "80", "-y", "24", command});
        ASSERT_EQ(r.code, 0) << r.err;
    }
    // The screen with its colours, as tmux sends it on.
    std::string screen(const std::string& name) const {
        return run({"capture-pane", "-p", "-e", "-t", name}).out;
    }
    void keys(const std::string& name, const std::string& text) const {
        run({"send-keys", "-t", name, "-l", text});
    }
    // The screen once it shows `want` and has stopped changing.
    std::string settled(const std::string& name, const std::string& want) const {
        std::string last;
        for (int waited = 0; waited < kPatienceMs; waited += 100) {
            std::string now = screen(name);
            if (now == last && now.find(want) != std::string::npos) return now;
            last = now;
            usleep(100 * 1000);
        }
        ADD_FAILURE() << name << " never showed " << want << ":\n" << last;
        return last;
    }
    ~Tmux() { run({"kill-server"}); }
};

struct Listener {
    pid_t pid = -1;
    int port = 0;
    ~Listener() { kill_process(pid); }
};

Listener start_listener(const fs::path& door_dir, const std::vector<std::string>& door_args,
                        const std::string& door = KISTRON_BIN) {
    int err[2];
    EXPECT_EQ(pipe2(err, O_CLOEXEC), 0);
    SpawnOptions options;
    options.args = {KISTRON_BUILD_DIR "/kistron-listen", "--telnet", "--translate", "--port", "0",
                    "--dir", door_dir.string(), "--door", door, "--"};
    options.args.insert(options.args.end(), door_args.begin(), door_args.end());
    options.env = {"KISTRON_CHARSET=cp437", "XDG_RUNTIME_DIR=" + door_dir.string()};
    options.stderr_fd = err[1];
    Listener listener;
    listener.pid = spawn_process(options);
    close(err[1]);
    std::string said = read_until(err[0], "\n", kPatienceMs);
    close(err[0]);
    size_t colon = said.rfind(':');
    if (said.starts_with("listening on ") && colon != std::string::npos)
        listener.port = std::atoi(said.c_str() + colon + 1);
    EXPECT_GT(listener.port, 0) << said;
    return listener;
}

class ListenTelnet : public ::testing::Test {
protected:
    void SetUp() override {
        fs::copy(fs::path(KISTRON_SOURCE_DIR) / "levels", door / "screens");
        std::ofstream(door / "kistron.scr", std::ios::binary) << "Carl,7,1500\r\nAnna,2,90\r\n";
        tmux.socket = (door / "tmux.sock").string();
    }
    // The local game in the same kind of terminal, in the same door directory.
    void start_local(const std::string& arguments) {
        tmux.start("local", "cd " + door.path() + " && KISTRON_CHARSET=utf8 XDG_RUNTIME_DIR=" +
                                door.path() + " exec " KISTRON_BIN " " + arguments);
    }
    void start_remote(int port) {
        tmux.start("remote", "exec telnet 127.0.0.1 " + std::to_string(port));
    }
    // Both screens, once they show `want`, the same cell for cell and colour
    // for colour; either may still be drawing for a while.
    void expect_same_screens(const std::string& want) {
        std::string local = tmux.settled("local", want);
        std::string remote = tmux.settled("remote", want);
        for (int waited = 0; remote != local && waited < kPatienceMs; waited += 100) {
            usleep(100 * 1000);
            local = tmux.screen("local");
            remote = tmux.screen("remote");
        }
        EXPECT_EQ(remote, local);
    }
    TempDir door;
    Tmux tmux;
};

TEST_F(ListenTelnet, ScreensLikeTheLocalGame) {
    Listener listener = start_listener(door.path(), {"-nTester"});
    ASSERT_GT(listener.port, 0);
    start_local("-nTester");
    start_remote(listener.port);

    {
        SCOPED_TRACE("title, with the rivets of byte 4");
        expect_same_screens("Willkommen bei KISTRON");
        EXPECT_NE(tmux.screen("remote").find("♦"), std::string::npos);
    }
    for (const char* key : {"1", "H"}) {
        SCOPED_TRACE(std::string("after key ") + key);
        tmux.keys("local", key);
        tmux.keys("remote", key);
        expect_same_screens(*key == '1' ? "Ebene" : "Schritte");
    }
}

// What the client types reaches the door as CP437: a door that writes down
// what arrives on its line stands in for the game, whose name prompt takes
// only ASCII from a caller.
TEST_F(ListenTelnet, KeysTypedInUtf8ReachTheDoorAsCp437) {
    fs::path fake = door / "fake-door";
    std::ofstream(fake) << "#!/bin/sh\n"
                           "fd=${1#-p}\n"
                           "printf 'ready\\r\\n' >&$fd\n"
                           "exec cat <&$fd >received\n";
    fs::permissions(fake, fs::perms::owner_all);
    Listener listener = start_listener(door.path(), {}, fake.string());
    ASSERT_GT(listener.port, 0);
    start_remote(listener.port);
    tmux.settled("remote", "ready");
    tmux.keys("remote", "Jörg ä€\r");
    std::string received;
    for (int waited = 0; waited < kPatienceMs; waited += 50) {
        received = file_text(door / "received");
        if (received.find("\r") != std::string::npos) break;
        usleep(50 * 1000);
    }
    EXPECT_NE(received.find("J\x94rg \x84?\r"), std::string::npos) << received;
}

}  // namespace
