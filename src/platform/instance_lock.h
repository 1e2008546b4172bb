// System-wide instance names, such as "\SEM\KISTRN0", that copies of the
// program running at the same time hold one each.
//
// A name is a lock file held with an exclusive flock, in the user's runtime
// directory ($XDG_RUNTIME_DIR, when it is the user's own and private), else
// in the door directory (the working directory), beside the door's data.
// Both are places that only the door's own user (and, for a door directory
// shared by the board's group, that group) can create files in, so no other
// local user can take the names first. The lock files are readable by no one
// else either, so no one else can hold their locks. The kernel drops a lock
// when the process ends in any way, also when it is killed, so a crashed copy
// never keeps its name.
#pragma once

#include <cstddef>

// Takes the name for the rest of the process's life. false when another
// open of it holds it, or when no directory for the names can be used.
[[nodiscard]] bool take_instance_name(const char* name);

// The lock file of a name; false when no directory for the names can be used.
[[nodiscard]] bool instance_lock_path(const char* name, char* path, std::size_t size);

// Why the last instance_lock_path found no usable directory: the path and
// the cause, for the sysop. Empty while a directory was found.
const char* instance_directory_problem();
