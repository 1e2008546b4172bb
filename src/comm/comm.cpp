#include "comm/comm.h"

#include <cstdio>
#include <string>

#include "platform/console.h"
#include "platform/exit_codes.h"
#include "platform/module.h"
#include "platform/process.h"
#include "platform/sysop_report.h"

CommDriver comm;

namespace {

// The old system's loader wrote the failing object's name into an 80-byte
// buffer; the message keeps that size.
constexpr std::size_t kErrorNameSize = 80;

template <typename Fn>
void resolve(LoadedModule module, const char* entry_name, Fn* target, std::string* lacking) {
    *target = reinterpret_cast<Fn>(find_entry_point(module, entry_name));
    if (*target == nullptr) *lacking += std::string(lacking->empty() ? "" : ", ") + entry_name;
}

// All seven or none: a module lacking one is refused here rather than
// called through a null pointer later. Returns the names it lacks.
std::string resolve_all(LoadedModule module, CommDriver* driver) {
    std::string lacking;
    resolve(module, "COMHREGISTER", &driver->hregister, &lacking);
    resolve(module, "COMCLOSE", &driver->close, &lacking);
    resolve(module, "COMPUTC", &driver->putc, &lacking);
    resolve(module, "COMRXWAIT", &driver->rxwait, &lacking);
    resolve(module, "COMGETC", &driver->getc, &lacking);
    resolve(module, "COMINCOUNT", &driver->incount, &lacking);
    resolve(module, "COMISONLINE", &driver->isonline, &lacking);
    // Optional: a board's own driver lacks them.
    driver->flush = reinterpret_cast<ComFlushFn>(find_entry_point(module, "COMFLUSH"));
    driver->rxwake = reinterpret_cast<ComRxWakeFn>(find_entry_point(module, "COMRXWAKE"));
    return lacking;
}

bool try_module(const char* name) {
    char error_name[kErrorNameSize] = {};
    LoadedModule module;
    if (load_module(name, error_name, kErrorNameSize - 1, &module)) {
        CommDriver driver;
        std::string lacking = resolve_all(module, &driver);
        if (lacking.empty()) {
            comm = driver;
            return true;  // stays loaded until the process ends
        }
        report_to_sysop("%s: refused: it lacks the entry points %s", module.path.c_str(),
                        lacking.c_str());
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
    report_to_sysop("no comm driver: neither libMAXCOMM.so nor libCOMM.so could be loaded from %s",
                    module_directories().c_str());
    end_process(kExitLineLost);
}
