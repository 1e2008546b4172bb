#include "comm/comm.h"

#include <cstdio>

#include "platform/console.h"
#include "platform/exit_codes.h"
#include "platform/module.h"
#include "platform/process.h"

CommDriver comm;

namespace {

// The old system's loader wrote the failing object's name into an 80-byte
// buffer; the message keeps that size.
constexpr std::size_t kErrorNameSize = 80;

template <typename Fn>
bool resolve(LoadedModule module, const char* entry_name, Fn* target) {
    *target = reinterpret_cast<Fn>(find_entry_point(module, entry_name));
    return *target != nullptr;
}

// All seven or none: a module lacking one is refused here rather than
// called through a null pointer later.
bool resolve_all(LoadedModule module, CommDriver* driver) {
    bool ok = resolve(module, "COMHREGISTER", &driver->hregister);
    ok = resolve(module, "COMCLOSE", &driver->close) && ok;
    ok = resolve(module, "COMPUTC", &driver->putc) && ok;
    ok = resolve(module, "COMRXWAIT", &driver->rxwait) && ok;
    ok = resolve(module, "COMGETC", &driver->getc) && ok;
    ok = resolve(module, "COMINCOUNT", &driver->incount) && ok;
    ok = resolve(module, "COMISONLINE", &driver->isonline) && ok;
    return ok;
}

bool try_module(const char* name) {
    char error_name[kErrorNameSize] = {};
    LoadedModule module;
    if (load_module(name, error_name, kErrorNameSize - 1, &module)) {
        CommDriver driver;
        if (resolve_all(module, &driver)) {
            comm = driver;
            return true;  // stays loaded until the process ends
        }
        free_module(&module);
        std::snprintf(error_name, sizeof error_name, "%s", name);
    }
    char line[kErrorNameSize + 16];
    std::snprintf(line, sizeof line, "Missing File: %s\n", error_name);
    console_print(line);
    return false;
}

}  // namespace

void load_comm_driver() {
    if (try_module("MAXCOMM")) return;
    if (try_module("COMM")) return;
    end_process(kExitLineLost);
}
