// Another process holding a lock on the highscore list's lock file, as a
// local user (or another node) can.
#pragma once

#include <sys/types.h>

#include <string>

// Forks a process that holds a read lock on `lock` (which opening the file
// for reading allows) until it is ended; as `user` and `group` when they
// are not negative and the test can switch users. Returns its pid once it
// holds the lock, or -1.
pid_t hold_lock(const std::string& lock, int user = -1, int group = -1);
