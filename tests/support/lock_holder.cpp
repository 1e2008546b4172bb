#include "support/lock_holder.h"

#include <fcntl.h>
#include <grp.h>
#include <unistd.h>

#include "support/subprocess.h"

pid_t hold_lock(const std::string& lock, int user, int group) {
    int held[2];
    if (pipe2(held, O_CLOEXEC) != 0) return -1;
    pid_t pid = fork();
    if (pid == 0) {
        // Nothing of the test's but the pipe: a caller's socket kept open
        // here would hide the caller's hang-up from the door.
        for (int fd = 3; fd < 1024; ++fd)
            if (fd != held[1]) close(fd);
        if (user >= 0 && (setgroups(0, nullptr) != 0 || setgid(group) != 0 || setuid(user) != 0))
            _exit(1);
        int fd = open(lock.c_str(), O_RDONLY);
        struct flock range = {};
        range.l_type = F_RDLCK;
        if (fd < 0 || fcntl(fd, F_OFD_SETLK, &range) != 0) _exit(1);
        if (write(held[1], "h", 1) != 1) _exit(1);
        for (;;) pause();
    }
    close(held[1]);
    char c;
    bool ok = read(held[0], &c, 1) == 1;
    close(held[0]);
    if (!ok) {
        wait_exit(pid, 5000);
        return -1;
    }
    return pid;
}
