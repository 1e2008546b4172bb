// System-wide instance names, such as "\SEM\KISTRN0", that copies of the
// program running at the same time hold one each.
//
// A name is a lock file in the user's runtime directory ($XDG_RUNTIME_DIR,
// else /tmp/kistron-<uid>, made 0700 and checked to be ours), held with an
// exclusive flock. The kernel drops the lock when the process ends in any
// way, also when it is killed, so a crashed copy never keeps its name.
#pragma once

#include <cstddef>

// Takes the name for the rest of the process's life. false when another
// open of it holds it, or when the runtime directory cannot be used.
bool take_instance_name(const char* name);

// The lock file of a name; false when the runtime directory is not usable.
bool instance_lock_path(const char* name, char* path, std::size_t size);
