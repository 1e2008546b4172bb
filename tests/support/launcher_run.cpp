#include "support/launcher_run.h"

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

const char* const kReportingDoor =
    "#!/bin/bash\n"
    "printf '%s\\n' \"$@\"\n"
    "[[ -n $KISTRON_NODE ]] && printf 'node %s\\n' \"$KISTRON_NODE\"\n"
    "for a in \"$@\"; do case $a in -p*) printf 'via handle\\n' >&\"${a#-p}\";; esac; done\n"
    "exit 0\n";

namespace {

std::string read_all(int fd) {
    std::string data;
    char buffer[4096];
    ssize_t got;
    while ((got = read(fd, buffer, sizeof buffer)) != 0) {
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) break;
        data.append(buffer, static_cast<size_t>(got));
    }
    return data;
}

}  // namespace

LauncherRun run_launcher(const std::string& program, const std::vector<std::string>& args,
                         bool stdio_line) {
    int out[2], err[2], line[2];
    LauncherRun result;
    if (pipe(out) != 0 || pipe(err) != 0 || socketpair(AF_UNIX, SOCK_STREAM, 0, line) != 0)
        return result;
    pid_t pid = fork();
    if (pid == 0) {
        int null = open("/dev/null", O_RDONLY);
        dup2(stdio_line ? line[1] : null, 0);
        dup2(stdio_line ? line[1] : out[1], 1);
        dup2(err[1], 2);
        dup2(line[1], kLineHandle);
        close_range(3, kLineHandle - 1, 0);
        close_range(kLineHandle + 1, ~0U, 0);
        std::vector<char*> argv{const_cast<char*>(program.c_str())};
        for (auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        unsetenv("KISTRON_NODE");
        execv(program.c_str(), argv.data());
        _exit(127);
    }
    close(out[1]);
    close(err[1]);
    close(line[1]);
    result.out = read_all(out[0]);
    result.err = read_all(err[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    result.code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    result.line = read_all(line[0]);
    close(out[0]);
    close(err[0]);
    close(line[0]);
    return result;
}

std::string first_lines(const std::string& text, int count) {
    size_t end = 0;
    for (int i = 0; i < count; ++i) end = text.find('\n', end) + 1;
    return text.substr(0, end);
}
