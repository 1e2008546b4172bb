// The comm driver under a full screen: how many write calls and bytes a
// 4 KB screen costs through our driver over loopback TCP, and the time per
// put_char in local and in remote mode.

#include <dlfcn.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>

#include "comm/comm.h"
#include "platform/console.h"
#include "run/run_state.h"
#include "terminal/output.h"

namespace {

constexpr int kScreenBytes = 4096;
constexpr int kScreens = 200;

void discard(uint8_t) {}

// A screen's worth of typical output: positioning, colours, text.
std::string make_screen() {
    std::string s;
    while (s.size() < kScreenBytes)
        s += "\x1b[05;10H\x1b[1;33;44m###  $ . @ \xdb\xdb\xb0\xb0 text ";
    s.resize(kScreenBytes);
    return s;
}

double ns_per_char(const std::string& screen) {
    auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < kScreens; ++i)
        for (unsigned char c : screen) put_char(c);
    auto ns = std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - start);
    return ns.count() / (kScreens * static_cast<double>(screen.size()));
}

struct Peer {
    int fd = -1;
    std::atomic<long long> received{0};
    std::atomic<long long> recv_calls{0};
    std::thread thread;
};

void wait_received(Peer& peer, long long total) {
    while (peer.received.load() < total)
        std::this_thread::sleep_for(std::chrono::microseconds(200));
}

}  // namespace

int main() {
    void* module = dlopen(KISTRON_BUILD_DIR "/libCOMM.so", RTLD_NOW | RTLD_NODELETE);
    if (!module) {
        std::fprintf(stderr, "%s\n", dlerror());
        return 1;
    }
    comm.hregister = reinterpret_cast<ComHRegisterFn>(dlsym(module, "COMHREGISTER"));
    comm.putc = reinterpret_cast<ComPutcFn>(dlsym(module, "COMPUTC"));
    comm.isonline = reinterpret_cast<ComIsOnlineFn>(dlsym(module, "COMISONLINE"));
    auto stats = reinterpret_cast<ComStatsFn>(dlsym(module, "COMSTATS"));

    // Loopback TCP: the program's end registered with the driver, the caller's end read here.
    int listener = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(listener, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    listen(listener, 1);
    socklen_t len = sizeof addr;
    getsockname(listener, reinterpret_cast<sockaddr*>(&addr), &len);
    Peer peer;
    peer.fd = socket(AF_INET, SOCK_STREAM, 0);
    connect(peer.fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    int line = accept(listener, nullptr, nullptr);
    peer.thread = std::thread([&peer] {
        char buf[65536];
        for (;;) {
            ssize_t n = recv(peer.fd, buf, sizeof buf, 0);
            if (n <= 0) break;
            peer.recv_calls.fetch_add(1);
            peer.received.fetch_add(n);
        }
    });

    console_sink = discard;  // the local copy is not what is measured here
    std::string screen = make_screen();

    this_run.remote = 0;
    double local_ns = ns_per_char(screen);

    comm.hregister(static_cast<uint16_t>(line), &this_run.comm_handle, 0, 0);
    this_run.remote = 1;
    for (unsigned char c : screen) put_char(c);
    wait_received(peer, kScreenBytes);
    ComLineStats one{};
    stats(this_run.comm_handle, &one);
    long long one_recvs = peer.recv_calls.load();

    double remote_ns = ns_per_char(screen);
    wait_received(peer, kScreenBytes * (kScreens + 1LL));
    ComLineStats all{};
    stats(this_run.comm_handle, &all);

    std::printf(
        "one 4 KB screen over loopback TCP: %llu write calls, %llu bytes, %lld recv calls at the "
        "caller\n",
        static_cast<unsigned long long>(one.write_calls),
        static_cast<unsigned long long>(one.bytes), one_recvs);
    std::printf("%d screens back to back: %.1f write calls per screen, %.0f bytes per write\n",
                kScreens, static_cast<double>(all.write_calls - one.write_calls) / kScreens,
                static_cast<double>(all.bytes - one.bytes) /
                    static_cast<double>(all.write_calls - one.write_calls));
    std::printf("put_char: local %.1f ns, remote %.1f ns per byte\n", local_ns, remote_ns);

    shutdown(peer.fd, SHUT_RDWR);
    peer.thread.join();
    return 0;
}
