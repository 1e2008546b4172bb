#include "doors.h"
#include "platform/file_ops.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>

namespace {

// Opened once by prepare_doors and handed to every door.
struct DoorState {
    int dir_fd = -1;   // the doors' working directory
    int null_fd = -1;  // /dev/null, for the doors' standard input
    int out_fd = -1;   // the doors' standard output: /dev/null or the log
    sigset_t mask;     // the signal mask we were started with, for the doors
};
DoorState state;

std::string cause(const std::string& what) { return what + ": " + std::strerror(errno); }

std::string door_beside_us() {
    std::string path = beside_program("kistron");
    return path.empty() ? "kistron" : path;
}

// In the child: the line becomes the door's -p handle. Everything of ours is
// close-on-exec, so the door gets its three standard descriptors and the line.
[[noreturn]] void run_door(const DoorSettings& settings, const std::string& name, int line, int out) {
    signal(SIGPIPE, SIG_DFL);
    sigprocmask(SIG_SETMASK, &state.mask, nullptr);
    if (file_ops.fchdir(state.dir_fd) < 0 || dup2(state.null_fd, 0) < 0 || dup2(out, 1) < 0 ||
        fcntl(line, F_SETFD, 0) < 0) {
        std::fprintf(stderr, "kistron-web: cannot prepare the door: %s\n", std::strerror(errno));
        _exit(71);
    }
    std::vector<std::string> arguments{settings.door, "-p" + std::to_string(line)};
    arguments.insert(arguments.end(), settings.extra.begin(), settings.extra.end());
    // Last, so that no argument after it joins the name, and it wins over
    // any other -n.
    if (!name.empty()) arguments.push_back("-n" + name);
    std::vector<char*> pointers;
    for (auto& argument : arguments) pointers.push_back(argument.data());
    pointers.push_back(nullptr);
    execv(settings.door.c_str(), pointers.data());
    std::fprintf(stderr, "kistron-web: cannot start %s: %s\n", settings.door.c_str(),
                 std::strerror(errno));
    _exit(127);
}

}  // namespace

bool prepare_doors(DoorSettings& settings, std::string& error) {
    // A descriptor 0, 1 or 2 left closed by whoever started us would be
    // handed out for a line and then overwritten in the child.
    int spare;
    while ((spare = file_ops.open("/dev/null", O_RDWR, 0)) >= 0 && spare <= 2) {
    }
    if (spare > 2) file_ops.close(spare);
    sigprocmask(SIG_SETMASK, nullptr, &state.mask);
    if (settings.door.empty()) settings.door = door_beside_us();
    if (file_ops.access(settings.door.c_str(), X_OK) < 0) {
        error = cause("cannot run the door " + settings.door);
        return false;
    }
    state.dir_fd = file_ops.open(settings.dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC, 0);
    if (state.dir_fd < 0) {
        error = cause("cannot use the door directory " + settings.dir);
        return false;
    }
    state.null_fd = file_ops.open("/dev/null", O_RDWR | O_CLOEXEC, 0);
    if (state.null_fd < 0) {
        error = cause("/dev/null");
        return false;
    }
    state.out_fd = state.null_fd;
    if (!settings.log.empty()) {
        state.out_fd = file_ops.open(settings.log.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
        if (state.out_fd < 0) {
            error = cause("cannot write " + settings.log);
            return false;
        }
    }
    return true;
}

bool doors_have_name(const DoorSettings& settings) {
    for (const std::string& argument : settings.extra)
        if (argument.size() >= 2 && (argument[0] == '-' || argument[0] == '/') && argument[1] == 'n')
            return true;
    return false;
}

pid_t start_door(const DoorSettings& settings, const std::string& name, int& line, int& log,
                 std::string& error) {
    int pair[2];
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) < 0) {
        error = cause("socketpair");
        return -1;
    }
    // With a log, the door's copy passes through us, which keep it to its share.
    int copy[2] = {-1, state.out_fd};
    if (state.out_fd != state.null_fd && pipe2(copy, O_CLOEXEC) < 0) {
        error = cause("pipe");
        close(pair[0]);
        close(pair[1]);
        return -1;
    }
    pid_t pid = fork();
    if (pid == 0) {
        close(pair[0]);
        run_door(settings, name, pair[1], copy[1]);
    }
    close(pair[1]);
    if (copy[0] >= 0) close(copy[1]);
    if (pid < 0) {
        error = cause("fork");
        close(pair[0]);
        if (copy[0] >= 0) close(copy[0]);
        return -1;
    }
    fcntl(pair[0], F_SETFL, fcntl(pair[0], F_GETFL) | O_NONBLOCK);
    if (copy[0] >= 0) fcntl(copy[0], F_SETFL, fcntl(copy[0], F_GETFL) | O_NONBLOCK);
    line = pair[0];
    log = copy[0];
    return pid;
}

int door_log_fd() { return state.out_fd == state.null_fd ? -1 : state.out_fd; }

std::vector<DoorEnd> reap_doors() {
    std::vector<DoorEnd> ended;
    int status = 0;
    pid_t pid;
    while ((pid = waitpid(-1, &status, WNOHANG)) > 0) {
        if (WIFEXITED(status))
            ended.push_back({pid, "exited with code " + std::to_string(WEXITSTATUS(status))});
        else if (WIFSIGNALED(status))
            ended.push_back({pid, "ended by signal " + std::to_string(WTERMSIG(status))});
    }
    return ended;
}
