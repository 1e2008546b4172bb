// The door behind SSH as the README sets it up: Debian's OpenSSH server on
// loopback with a Match block whose ForceCommand runs the game on the
// session's pseudo-terminal, and the real ssh client on a terminal of its
// own, logging in as a test user by key. The caller plays a level, hangs up,
// and the level is in the list; the door ends with the session.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <pwd.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "support/door_session.h"
#include "support/pty.h"
#include "support/subprocess.h"
#include "support/temp_dir.h"
#include "support/vterm_screen.h"

namespace {

namespace fs = std::filesystem;

constexpr int kPatienceMs = 20000;

bool run_quietly(const std::vector<std::string>& args) {
    SpawnOptions options;
    options.args = args;
    return run_captured(options, 60000).code == 0;
}

// A system user of the test's own, made for it and removed after it.
struct TestUser {
    std::string name = "kistron-ssh-" + std::to_string(getpid());
    uid_t uid = 0;
    bool made = false;
    TestUser() {
        made = run_quietly({"/usr/sbin/useradd", "--system", "--no-create-home", "--home-dir",
                            "/nonexistent", "--shell", "/bin/sh", name}) &&
               run_quietly({"/usr/sbin/usermod", "-p", "*", name});  // no password, not locked
        if (passwd* entry = getpwnam(name.c_str())) uid = entry->pw_uid;
    }
    ~TestUser() {
        if (made) run_quietly({"/usr/sbin/userdel", name});
    }
    // Whether a process of the user still runs.
    bool has_processes() const {
        SpawnOptions pgrep;
        pgrep.args = {"/usr/bin/pgrep", "-u", name};
        return run_captured(pgrep, 10000).code == 0;
    }
};

struct SshCaller {
    PtyProcess pty;
    VtermScreen screen{80, 24, false};  // the door on a terminal homes after a clear itself

    bool wait_for(const std::string& text) {
        return wait_for_text(pty, screen, text, kPatienceMs);
    }
    bool press(const std::string& keys, const std::string& text) {
        write_all(pty.master, keys);
        return wait_for(text);
    }
};

TEST(SshDoor, ACallerPlaysOverSshHangsUpAndTheLevelIsKept) {
    for (const char* program : {"/usr/sbin/sshd", "/usr/bin/ssh", "/usr/bin/ssh-keygen",
                                "/usr/sbin/useradd"})
        if (!fs::exists(program)) GTEST_SKIP() << "no " << program;
    if (!can_switch_users()) GTEST_SKIP() << "needs root for sshd and a user of its own";

    TestUser user;
    ASSERT_TRUE(user.made && user.uid != 0) << "cannot make the user " << user.name;
    GameDir game({kOnePushLevel});
    game.write_scores("");
    TempDir keys_temp;
    fs::path keys = keys_temp.path();
    // The user's door directory; sshd reads the keys as that user, too.
    chmod(game.path.c_str(), 0755);
    chmod(keys.c_str(), 0755);
    for (const auto& entry : fs::recursive_directory_iterator(game.path))
        ASSERT_EQ(chown(entry.path().c_str(), user.uid, user.uid), 0);
    ASSERT_EQ(chown(game.path.c_str(), user.uid, user.uid), 0);
    fs::path host_key = keys / "host_key", client_key = keys / "client_key";
    ASSERT_TRUE(run_quietly({"/usr/bin/ssh-keygen", "-q", "-t", "ed25519", "-N", "", "-f",
                             host_key.string()}));
    ASSERT_TRUE(run_quietly({"/usr/bin/ssh-keygen", "-q", "-t", "ed25519", "-N", "", "-f",
                             client_key.string()}));
    fs::copy_file(client_key.string() + ".pub", keys / "authorized_keys");
    chmod((keys / "authorized_keys").c_str(), 0644);
    fs::create_directories("/run/sshd");  // the privilege separation directory

    // The README's Match block, with this test's paths.
    int port = free_loopback_port();
    std::ofstream(keys / "sshd_config")
        << "ListenAddress 127.0.0.1:" << port << "\n"
        << "HostKey " << host_key.string() << "\n"
        << "PidFile none\n"
        << "AuthorizedKeysFile " << (keys / "authorized_keys").string() << "\n"
        << "StrictModes no\n"
        << "UsePAM no\n"
        << "PasswordAuthentication no\n"
        << "KbdInteractiveAuthentication no\n"
        << "AllowUsers " << user.name << "\n"
        << "Match User " << user.name << "\n"
        << "    ForceCommand cd " << game.path << " && KISTRON_CHARSET=utf8 exec "
        << program_for_other_users() << " 2>>" << game.path << "/ssh.log\n"
        << "    PermitTTY yes\n"
        << "    AllowTcpForwarding no\n"
        << "    X11Forwarding no\n"
        << "    AllowAgentForwarding no\n";
    SpawnOptions server;
    int server_err[2];
    ASSERT_EQ(pipe2(server_err, O_CLOEXEC), 0);
    server.args = {"/usr/sbin/sshd", "-D", "-e", "-f", (keys / "sshd_config").string()};
    server.stderr_fd = server_err[1];
    pid_t sshd = spawn_process(server);
    close(server_err[1]);
    ASSERT_GT(sshd, 0);
    std::string server_log = read_until(server_err[0], "listening on", kPatienceMs);
    ASSERT_NE(server_log.find("listening on"), std::string::npos) << server_log;

    SshCaller caller;
    SpawnOptions client;
    client.args = {"/usr/bin/ssh", "-tt", "-F", "/dev/null", "-i", client_key.string(),
                   "-o", "StrictHostKeyChecking=no", "-o", "UserKnownHostsFile=/dev/null",
                   "-o", "BatchMode=yes", "-o", "LogLevel=ERROR", "-p", std::to_string(port),
                   user.name + "@127.0.0.1"};
    client.env = {"TERM=xterm", "LANG=C.UTF-8"};
    caller.pty = spawn_in_pty(client);
    ASSERT_GT(caller.pty.pid, 0);
    ASSERT_TRUE(caller.wait_for("Bitte Deinen Namen eingeben:")) << caller.screen.text();
    ASSERT_TRUE(caller.press("Sshler\r", "Weitermachen")) << caller.screen.text();
    ASSERT_TRUE(caller.press("1", "Meldungen")) << caller.screen.text();
    ASSERT_TRUE(caller.press("6", "Gratulation !!")) << caller.screen.text();

    // The caller hangs up: the client goes, and the session with it.
    kill(caller.pty.pid, SIGKILL);
    close_pty(caller.pty);
    bool door_left = true;
    for (int wait = 0; wait < 100 && (door_left = user.has_processes()); ++wait)
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_FALSE(door_left) << "the door outlived its session";
    EXPECT_EQ(game.scores(), "Sshler,1,0\r\n");

    kill_process(sshd);
    close(server_err[0]);
}

}  // namespace
