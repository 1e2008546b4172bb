#include "support/subprocess.h"

#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <cstdlib>
#include <cstring>

extern char** environ;

namespace {

long long now_ms() {
    timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return static_cast<long long>(t.tv_sec) * 1000 + t.tv_nsec / 1000000;
}

std::vector<std::string> merged_environment(const std::vector<std::string>& extra) {
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) {
        std::string entry = *e;
        std::string name = entry.substr(0, entry.find('='));
        bool replaced = false;
        for (const std::string& x : extra)
            if (x.substr(0, x.find('=')) == name) replaced = true;
        if (!replaced) env.push_back(entry);
    }
    for (const std::string& x : extra)
        if (x.find('=') != std::string::npos) env.push_back(x);
    return env;
}

std::vector<char*> pointers(std::vector<std::string>& strings) {
    std::vector<char*> out;
    for (std::string& s : strings) out.push_back(s.data());
    out.push_back(nullptr);
    return out;
}

}  // namespace

pid_t spawn_process(const SpawnOptions& options) {
    // Everything the child needs is made before fork: after it only
    // async-signal-safe calls are allowed in a threaded parent.
    std::vector<std::string> args = options.args;
    std::vector<std::string> env = merged_environment(options.env);
    std::vector<char*> argv = pointers(args);
    std::vector<char*> envp = pointers(env);
    const char* cwd = options.cwd.empty() ? nullptr : options.cwd.c_str();
    const char* tty = options.controlling_tty.empty() ? nullptr : options.controlling_tty.c_str();
    int null_fd = open("/dev/null", O_RDWR | O_CLOEXEC);

    pid_t pid = fork();
    if (pid != 0) {
        if (null_fd >= 0) close(null_fd);
        return pid;
    }
    int std_fds[3] = {options.stdin_fd, options.stdout_fd, options.stderr_fd};
    if (tty) {
        setsid();
        int fd = open(tty, O_RDWR);  // the first terminal a session leader opens is its own
        if (fd < 0) _exit(127);
        std_fds[0] = std_fds[1] = std_fds[2] = fd;
    }
    for (int i = 0; i < 3; ++i) dup2(std_fds[i] >= 0 ? std_fds[i] : null_fd, i);
    for (int fd : options.inherit_fds) {
        int flags = fcntl(fd, F_GETFD);
        if (flags >= 0) fcntl(fd, F_SETFD, flags & ~FD_CLOEXEC);
    }
    if (cwd && chdir(cwd) != 0) _exit(127);
    if (options.user >= 0) {
        auto id = static_cast<uid_t>(options.user);
        if (setgroups(0, nullptr) != 0 || setgid(id) != 0 || setuid(id) != 0) _exit(127);
    }
    execve(argv[0], argv.data(), envp.data());
    _exit(127);
}

int wait_exit(pid_t pid, int timeout_ms) {
    long long deadline = now_ms() + timeout_ms;
    for (;;) {
        int status = 0;
        pid_t r = waitpid(pid, &status, WNOHANG);
        if (r == pid) {
            if (WIFEXITED(status)) return WEXITSTATUS(status);
            if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
        }
        if (r < 0 && errno != EINTR) return -1;
        if (now_ms() >= deadline) return -1;
        usleep(2000);
    }
}

void kill_process(pid_t pid) {
    if (pid <= 0) return;
    kill(pid, SIGKILL);
    int status;
    waitpid(pid, &status, 0);
}

namespace {

// Reads what arrives on fd, at most `most` bytes, before the deadline.
// false when the deadline has passed or the input has ended.
bool read_some(int fd, long long deadline, std::size_t most, std::string& got) {
    for (;;) {
        long long left = deadline - now_ms();
        if (left <= 0) return false;
        pollfd p{fd, POLLIN, 0};
        int r = poll(&p, 1, static_cast<int>(left));
        if (r < 0 && errno == EINTR) continue;
        if (r <= 0) return false;
        char buf[4096];
        ssize_t n = read(fd, buf, std::min(sizeof buf, most));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        got.append(buf, static_cast<std::size_t>(n));
        return true;
    }
}

}  // namespace

std::string read_until(int fd, const std::string& want, int timeout_ms) {
    std::string got;
    long long deadline = now_ms() + timeout_ms;
    while (want.empty() || got.find(want) == std::string::npos)
        if (!read_some(fd, deadline, SIZE_MAX, got)) break;
    return got;
}

std::string read_count(int fd, std::size_t count, int timeout_ms) {
    std::string got;
    long long deadline = now_ms() + timeout_ms;
    while (got.size() < count)
        if (!read_some(fd, deadline, count - got.size(), got)) break;
    return got;
}

bool write_all(int fd, const std::string& bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        done += static_cast<std::size_t>(n);
    }
    return true;
}

CapturedRun run_captured(SpawnOptions options, int timeout_ms) {
    CapturedRun run;
    int out[2], err[2];
    if (pipe2(out, O_CLOEXEC) != 0) return run;
    if (pipe2(err, O_CLOEXEC) != 0) {
        close(out[0]);
        close(out[1]);
        return run;
    }
    options.stdin_fd = -1;
    options.stdout_fd = out[1];
    options.stderr_fd = err[1];
    pid_t pid = spawn_process(options);
    close(out[1]);
    close(err[1]);
    long long deadline = now_ms() + timeout_ms;
    pollfd ends[2] = {{out[0], POLLIN, 0}, {err[0], POLLIN, 0}};
    std::string* into[2] = {&run.out, &run.err};
    while (pid > 0 && (ends[0].fd >= 0 || ends[1].fd >= 0)) {
        long long left = deadline - now_ms();
        if (left <= 0) break;
        int r = poll(ends, 2, static_cast<int>(left));
        if (r < 0 && errno == EINTR) continue;
        if (r <= 0) break;
        for (int i = 0; i < 2; ++i) {
            if (ends[i].fd < 0 || ends[i].revents == 0) continue;
            char buf[4096];
            ssize_t n = read(ends[i].fd, buf, sizeof buf);
            if (n < 0 && errno == EINTR) continue;
            if (n > 0) {
                into[i]->append(buf, static_cast<std::size_t>(n));
            } else {
                ends[i].fd = -1;  // the end of that stream; poll skips it now
            }
        }
    }
    close(out[0]);
    close(err[0]);
    if (pid > 0) {
        long long left = deadline - now_ms();
        run.code = wait_exit(pid, static_cast<int>(left > 0 ? left : 0));
        if (run.code < 0) kill_process(pid);
    }
    return run;
}

bool can_switch_users() { return geteuid() == 0; }

namespace {

bool others_may_reach(const std::filesystem::path& file) {
    for (std::filesystem::path p = file.parent_path(); !p.empty(); p = p.parent_path()) {
        struct stat st;
        if (stat(p.c_str(), &st) != 0 || (st.st_mode & S_IXOTH) == 0) return false;
        if (p == p.root_path()) break;
    }
    return true;
}

}  // namespace

std::string program_for_other_users() {
    static std::string program = [] {
        std::filesystem::path built = KISTRON_BIN;
        if (others_may_reach(built)) return built.string();
        // A clone in a private folder (mktemp -d) keeps other users out.
        static char dir[] = "/tmp/kistron-program-XXXXXX";
        if (!mkdtemp(dir) || chmod(dir, 0755) != 0) return built.string();
        std::atexit([] { std::filesystem::remove_all(dir); });
        for (const char* name : {"kistron", "libCOMM.so"})
            std::filesystem::copy_file(built.parent_path() / name, std::filesystem::path(dir) / name);
        return (std::filesystem::path(dir) / "kistron").string();
    }();
    return program;
}
