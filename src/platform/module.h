// Loadable modules (the comm driver): our stand-in for the old system's
// module loading. A module name maps to the file "lib<NAME>.so".
#pragma once

#include <cstddef>
#include <string>

struct LoadedModule {
    void* handle = nullptr;
    std::string path;  // the file it was loaded from
};

// Loads the module `name`. It is looked for in the directory of the running
// program first, then in the absolute directories of the loader's search
// path (LD_LIBRARY_PATH, the program's run path, the system directories),
// never in the current directory. The first file found is loaded only when
// no one but its owner can write it and its owner is root or the owner of
// the program file; otherwise the reason goes to standard error and the
// module counts as missing. On failure returns false and writes the name of
// the object that could not be loaded into error_name (at most
// error_size - 1 bytes and a NUL).
[[nodiscard]] bool load_module(const char* name, char* error_name, std::size_t error_size, LoadedModule* module);

// The address of an entry point of a loaded module, nullptr when it lacks it.
void* find_entry_point(LoadedModule module, const char* entry_name);

// The directories load_module looks in, in its order, separated by ", ".
std::string module_directories();

// Unloads a module that is not used any more.
void free_module(LoadedModule* module);
