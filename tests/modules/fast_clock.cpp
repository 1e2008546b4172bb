// Preloaded into a program under test (LD_PRELOAD) so that its time can run
// faster from a moment the test chooses, without a hook in the program. The
// speed is the number in the file KISTRON_CLOCK_SPEED_FILE names (none yet:
// 1); from the moment it changes, the wall clock (time, CLOCK_REALTIME),
// absolute sleeps on CLOCK_MONOTONIC, as a periodic timer takes them, and the
// time-outs of poll, as a reader's slices on the line take them, run that
// many times as fast. Reading CLOCK_MONOTONIC stays real, so waits computed
// from it (condition variables) keep their length.
#include <dlfcn.h>
#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <time.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>

namespace {

using GetTime = int (*)(clockid_t, timespec*);
using Sleep = int (*)(clockid_t, int, const timespec*, timespec*);
using Poll = int (*)(pollfd*, nfds_t, int);

constexpr int64_t kNs = 1000000000;
constexpr int64_t kSliceNs = 20000000;  // a sleep looks at the speed this often

int64_t to_ns(const timespec& t) { return static_cast<int64_t>(t.tv_sec) * kNs + t.tv_nsec; }
timespec from_ns(int64_t ns) { return timespec{static_cast<time_t>(ns / kNs), static_cast<long>(ns % kNs)}; }

// A clock that runs `speed` times as fast as the real one since the anchor.
struct Scaled {
    int64_t real_anchor = 0;
    int64_t fake_anchor = 0;
    int64_t fake(int64_t real, int64_t speed) const { return fake_anchor + (real - real_anchor) * speed; }
    int64_t real(int64_t fake, int64_t speed) const { return real_anchor + (fake - fake_anchor) / speed; }
};

struct FastClock {
    GetTime real_gettime = reinterpret_cast<GetTime>(dlsym(RTLD_NEXT, "clock_gettime"));
    Sleep real_sleep = reinterpret_cast<Sleep>(dlsym(RTLD_NEXT, "clock_nanosleep"));
    Poll real_poll = reinterpret_cast<Poll>(dlsym(RTLD_NEXT, "poll"));
    const char* speed_file = std::getenv("KISTRON_CLOCK_SPEED_FILE");
    pthread_mutex_t lock = PTHREAD_MUTEX_INITIALIZER;
    int64_t speed = 1;
    Scaled wall, mono;

    int64_t now(clockid_t id) {
        timespec t;
        real_gettime(id, &t);
        return to_ns(t);
    }
    int64_t file_speed() const {
        if (!speed_file) return 1;
        int fd = open(speed_file, O_RDONLY | O_CLOEXEC);
        if (fd < 0) return 1;
        char text[24] = {};
        ssize_t n = read(fd, text, sizeof text - 1);
        close(fd);
        int64_t s = n > 0 ? std::atoll(text) : 1;
        return s < 1 ? 1 : s;
    }
    // Takes up a new speed where the clocks stand now, so that both go on
    // without a jump. Call with the lock held.
    void follow_file() {
        int64_t s = file_speed();
        if (s == speed) return;
        int64_t real_wall = now(CLOCK_REALTIME), real_mono = now(CLOCK_MONOTONIC);
        wall = {real_wall, wall.fake(real_wall, speed)};
        mono = {real_mono, mono.fake(real_mono, speed)};
        speed = s;
    }

    FastClock() {
        wall = {now(CLOCK_REALTIME), now(CLOCK_REALTIME)};
        mono = {now(CLOCK_MONOTONIC), now(CLOCK_MONOTONIC)};
    }
};

FastClock& fast() {
    static FastClock clock;
    return clock;
}

}  // namespace

extern "C" {

int clock_gettime(clockid_t id, timespec* t) {
    FastClock& c = fast();
    if (id != CLOCK_REALTIME) return c.real_gettime(id, t);
    pthread_mutex_lock(&c.lock);
    c.follow_file();
    *t = from_ns(c.wall.fake(c.now(CLOCK_REALTIME), c.speed));
    pthread_mutex_unlock(&c.lock);
    return 0;
}

time_t time(time_t* out) {
    timespec t;
    clock_gettime(CLOCK_REALTIME, &t);
    if (out) *out = t.tv_sec;
    return t.tv_sec;
}

int clock_nanosleep(clockid_t id, int flags, const timespec* request, timespec* remain) {
    FastClock& c = fast();
    if (id != CLOCK_MONOTONIC || !(flags & TIMER_ABSTIME)) return c.real_sleep(id, flags, request, remain);
    // In slices, so that a speed taken up meanwhile shortens this sleep too.
    for (;;) {
        pthread_mutex_lock(&c.lock);
        c.follow_file();
        int64_t until = c.mono.real(to_ns(*request), c.speed);
        pthread_mutex_unlock(&c.lock);
        int64_t now = c.now(CLOCK_MONOTONIC);
        if (now >= until) return 0;
        timespec slice = from_ns(until - now > kSliceNs ? now + kSliceNs : until);
        int r = c.real_sleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &slice, nullptr);
        if (r != 0) return r;
    }
}

// A time-out runs on the fast clock: in slices, as the sleeps above.
int poll(pollfd* fds, nfds_t count, int timeout_ms) {
    FastClock& c = fast();
    if (timeout_ms <= 0) return c.real_poll(fds, count, timeout_ms);
    pthread_mutex_lock(&c.lock);
    c.follow_file();
    int64_t until_fake = c.mono.fake(c.now(CLOCK_MONOTONIC), c.speed) + int64_t{timeout_ms} * 1000000;
    pthread_mutex_unlock(&c.lock);
    for (;;) {
        pthread_mutex_lock(&c.lock);
        c.follow_file();
        int64_t until = c.mono.real(until_fake, c.speed);
        pthread_mutex_unlock(&c.lock);
        int64_t now = c.now(CLOCK_MONOTONIC);
        if (now >= until) return 0;
        int64_t slice = until - now > kSliceNs ? kSliceNs : until - now;
        int r = c.real_poll(fds, count, static_cast<int>((slice + 999999) / 1000000));
        if (r != 0) return r;
    }
}

}
