#include "platform/module.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <limits.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>

namespace {

void copy_name(const char* name, char* error_name, std::size_t error_size) {
    if (!error_name || error_size == 0) return;
    std::snprintf(error_name, error_size, "%s", name);
}

std::string program_directory() {
    char path[PATH_MAX];
    ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
    if (n <= 0) return {};
    path[n] = 0;
    char* slash = std::strrchr(path, '/');
    if (!slash) return {};
    *slash = 0;
    return path[0] ? path : "/";
}

// The loader reads LD_LIBRARY_PATH once at start and resolves its relative
// or empty entries (and those of any dependency's search) against the
// working directory at the moment of loading. The door's working directory
// may hold files that a caller put there, so every load runs with the
// working directory at "/", where those entries reach nothing an outsider
// controls. The program is still single-threaded when the driver is loaded.
void* open_outside_working_directory(const char* file) {
    int saved = open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (saved < 0 || chdir("/") != 0) {
        if (saved >= 0) close(saved);
        return nullptr;  // no safe place to load from: refuse
    }
    void* handle = dlopen(file, RTLD_NOW | RTLD_LOCAL);
    bool restored = fchdir(saved) == 0;
    close(saved);
    if (!restored) {
        // The data files are relative to the working directory; going on
        // from "/" would read and write the wrong ones.
        static const char text[] = "Cannot return to the working directory\n";
        if (write(STDERR_FILENO, text, sizeof text - 1) < 0) {
        }
        _exit(1);
    }
    return handle;
}

}  // namespace

bool load_module(const char* name, char* error_name, std::size_t error_size, LoadedModule* module) {
    module->handle = nullptr;
    std::string file = std::string("lib") + name + ".so";
    std::string directory = program_directory();
    void* handle = nullptr;
    if (!directory.empty())
        handle = open_outside_working_directory((directory + "/" + file).c_str());
    // A bare file name makes the loader search its own path.
    if (!handle) handle = open_outside_working_directory(file.c_str());
    if (!handle) {
        copy_name(name, error_name, error_size);
        return false;
    }
    module->handle = handle;
    return true;
}

void* find_entry_point(LoadedModule module, const char* entry_name) {
    if (!module.handle) return nullptr;
    return dlsym(module.handle, entry_name);
}

void free_module(LoadedModule* module) {
    if (module->handle) dlclose(module->handle);
    module->handle = nullptr;
}
