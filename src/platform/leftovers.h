// Temporaries that a run of a tool leaves behind when it is killed (kill -9
// gives no handler a chance): the next run of the same tool takes them away.
// A run marks its own temporary in use with an exclusive flock for as long
// as it works on it, so only those whose run has ended are touched.
#pragma once

#include <string>

// Holds `fd`'s temporary as in use until the descriptor is closed.
bool mark_in_use(int fd);

// Removes, from `directory`, the files and folders (a folder with all it
// holds) named `prefix` and six letters or digits, as create_temp_file and
// make_temp_directory name them: those of this user (any, for root), not
// reached through a symbolic link, last changed more than `min_age_seconds`
// ago and not marked in use. Returns how many went.
int remove_leftovers(const std::string& directory, const std::string& prefix, int min_age_seconds);

// Removes `path` and, for a folder, all it holds, never following a
// symbolic link. false when something is left.
bool remove_tree(const std::string& path);
