#include "platform/module.h"
#include "platform/sysop_report.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <limits.h>
#include <link.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/exit_codes.h"

namespace {

void copy_name(const char* name, char* error_name, std::size_t error_size) {
    if (!error_name || error_size == 0) return;
    std::snprintf(error_name, error_size, "%s", name);
}

// For the sysop: which module file was not taken, and why.
void report_refusal(const std::string& path, const char* cause) {
    report_to_sysop("%s: not loaded: %s", path.c_str(), cause);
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

// The directories the loader itself would search for a bare name, in its
// order (LD_LIBRARY_PATH, the program's run path, the system directories),
// absolute ones only: a relative or empty entry means the working directory,
// which holds the door's data and maybe files a caller put there.
std::vector<std::string> loader_directories() {
    std::vector<std::string> dirs;
    void* self = dlopen(nullptr, RTLD_NOW);
    if (!self) return dirs;
    Dl_serinfo size;
    if (dlinfo(self, RTLD_DI_SERINFOSIZE, &size) == 0 && size.dls_size >= sizeof(Dl_serinfo)) {
        auto* info = static_cast<Dl_serinfo*>(std::malloc(size.dls_size));
        if (info && dlinfo(self, RTLD_DI_SERINFOSIZE, info) == 0 &&
            dlinfo(self, RTLD_DI_SERINFO, info) == 0) {
            for (unsigned i = 0; i < info->dls_cnt; ++i) {
                const char* dir = info->dls_serpath[i].dls_name;
                if (dir && dir[0] == '/') dirs.emplace_back(dir);
            }
        }
        std::free(info);
    }
    dlclose(self);
    return dirs;
}

// The loader reads LD_LIBRARY_PATH once at start and resolves its relative
// or empty entries against the working directory when the module's own
// dependencies are looked for. The door's working directory may hold files
// that a caller put there, so every load runs with the working directory at
// "/", where those entries reach nothing an outsider controls. The program
// is still single-threaded when the driver is loaded.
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
        _exit(kExitLineLost);  // as for a driver that cannot be loaded
    }
    return handle;
}

// Why a module file may not run in this program, or nullptr when it may: it
// must be a regular file that no one but its owner can write, owned by root
// or by whoever owns the program file (who could replace the program anyway).
const char* refusal(const struct stat& module) {
    if (!S_ISREG(module.st_mode)) return "not a regular file";
    if (module.st_mode & (S_IWGRP | S_IWOTH)) return "others than its owner may write it";
    struct stat program;
    if (stat("/proc/self/exe", &program) != 0) return "the program file cannot be examined";
    if (module.st_uid != 0 && module.st_uid != program.st_uid)
        return "its owner is neither root nor the owner of the program";
    return nullptr;
}

enum class Found { loaded, absent, refused };

// Loads `path` if it exists and may run. The file is examined and loaded
// through one open descriptor, so what was examined is what runs.
Found load_file(const std::string& path, void** handle) {
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        if (errno == ENOENT || errno == ENOTDIR) return Found::absent;
        report_refusal(path, std::strerror(errno));
        return Found::refused;
    }
    struct stat st;
    const char* why = fstat(fd, &st) != 0 ? std::strerror(errno) : refusal(st);
    if (why) {
        close(fd);
        report_refusal(path, why);
        return Found::refused;
    }
    char by_descriptor[64];
    std::snprintf(by_descriptor, sizeof by_descriptor, "/proc/self/fd/%d", fd);
    *handle = open_outside_working_directory(by_descriptor);
    if (!*handle) {
        const char* error = dlerror();
        report_refusal(path, error ? error : "the loader refused it");
    }
    close(fd);
    return *handle ? Found::loaded : Found::refused;
}

std::vector<std::string> search_directories() {
    std::vector<std::string> dirs;
    std::string directory = program_directory();
    if (!directory.empty()) dirs.push_back(directory);
    for (std::string& dir : loader_directories()) dirs.push_back(std::move(dir));
    return dirs;
}

}  // namespace

std::string module_directories() {
    std::string all;
    for (const std::string& dir : search_directories()) all += (all.empty() ? "" : ", ") + dir;
    return all;
}

bool load_module(const char* name, char* error_name, std::size_t error_size, LoadedModule* module) {
    module->handle = nullptr;
    module->path.clear();
    std::string file = std::string("lib") + name + ".so";
    std::vector<std::string> dirs = search_directories();
    // The first file found decides: one that is refused is not passed over
    // for a later one, as the loader's own search would not pass it over.
    for (const std::string& dir : dirs) {
        void* handle = nullptr;
        Found found = load_file(dir + "/" + file, &handle);
        if (found == Found::absent) continue;
        if (found == Found::loaded) {
            module->handle = handle;
            module->path = dir + "/" + file;
            return true;
        }
        break;
    }
    copy_name(name, error_name, error_size);
    return false;
}

void* find_entry_point(LoadedModule module, const char* entry_name) {
    if (!module.handle) return nullptr;
    return dlsym(module.handle, entry_name);
}

void free_module(LoadedModule* module) {
    if (module->handle) dlclose(module->handle);
    module->handle = nullptr;
}
