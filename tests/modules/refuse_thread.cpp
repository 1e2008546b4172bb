// Preloaded into a program under test (LD_PRELOAD): the n-th call of
// pthread_create, n from KISTRON_REFUSE_THREAD, fails with EAGAIN, as when
// the system has no room for another thread. The other calls go through.
#include <dlfcn.h>
#include <pthread.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>

namespace {

using Create = int (*)(pthread_t*, const pthread_attr_t*, void* (*)(void*), void*);

std::atomic<int> calls{0};

}  // namespace

extern "C" int pthread_create(pthread_t* thread, const pthread_attr_t* attr, void* (*start)(void*),
                              void* arg) {
    static auto real = reinterpret_cast<Create>(dlsym(RTLD_NEXT, "pthread_create"));
    const char* refused = std::getenv("KISTRON_REFUSE_THREAD");
    if (refused && ++calls == std::atoi(refused)) return EAGAIN;
    return real(thread, attr, start, arg);
}
