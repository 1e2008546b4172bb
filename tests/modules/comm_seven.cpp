// A driver with only the seven entry points, as a board's own has them: it
// forwards to our module, which it loads by its path in the build.
#include <dlfcn.h>

#include <cstdint>

namespace {

void* real_module() {
    static void* module = dlopen(KISTRON_REAL_MODULE, RTLD_NOW | RTLD_LOCAL);
    return module;
}

template <typename Fn>
Fn entry(const char* name) {
    void* module = real_module();
    return module ? reinterpret_cast<Fn>(dlsym(module, name)) : nullptr;
}

using Register = int (*)(uint16_t, uint16_t*, uint16_t, uint16_t);
using Handle = int (*)(uint16_t);
using Putc = int (*)(uint16_t, int);
using RxWait = int (*)(uint16_t, int32_t);

}  // namespace

extern "C" {
int COMHREGISTER(uint16_t port, uint16_t* handle, uint16_t a, uint16_t b) {
    static Register fn = entry<Register>("COMHREGISTER");
    return fn ? fn(port, handle, a, b) : 1;
}
int COMCLOSE(uint16_t handle) {
    static Handle fn = entry<Handle>("COMCLOSE");
    return fn ? fn(handle) : 0;
}
int COMPUTC(uint16_t handle, int ch) {
    static Putc fn = entry<Putc>("COMPUTC");
    return fn ? fn(handle, ch) : 0;
}
int COMRXWAIT(uint16_t handle, int32_t timeout) {
    static RxWait fn = entry<RxWait>("COMRXWAIT");
    return fn ? fn(handle, timeout) : 121;
}
int COMGETC(uint16_t handle) {
    static Handle fn = entry<Handle>("COMGETC");
    return fn ? fn(handle) : 0;
}
int COMINCOUNT(uint16_t handle) {
    static Handle fn = entry<Handle>("COMINCOUNT");
    return fn ? fn(handle) : 0;
}
int COMISONLINE(uint16_t handle) {
    static Handle fn = entry<Handle>("COMISONLINE");
    return fn ? fn(handle) : 0;
}
}
