// A door's local copy of its screen on its way to the --log of kistron-web
// or kistron-listen. Each door writes into a pipe of its own, and at most
// kDoorLogBytes of it reach the log; then one line says that the rest was
// cut, and what follows is read and dropped, so that a caller who makes a
// door redraw for ever (and never reads) cannot fill the disk, and the door
// never waits on its pipe.
#pragma once

#include <sys/types.h>

#include <cstddef>

inline constexpr std::size_t kDoorLogBytes = 4u << 20;

struct DoorLog {
    pid_t pid = 0;
    int log_fd = -1;
    std::size_t written = 0;
    bool cut = false;
};

// Appends what the door wrote, as far as its share of the log goes.
void copy_to_log(DoorLog& log, const char* bytes, std::size_t size);
