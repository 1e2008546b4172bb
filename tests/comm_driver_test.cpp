// Our comm driver module over real lines: socket pairs, loopback TCP and
// pseudo-terminals, loaded from the build as the program loads it.

#include <dlfcn.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <pty.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "comm/comm.h"
#include "support/capture.h"
#include "support/subprocess.h"

namespace {

struct Driver {
    CommDriver entry;
    ComStatsFn stats = nullptr;
};

using Clock = std::chrono::steady_clock;

Driver load_driver() {
    void* module = dlopen(KISTRON_BUILD_DIR "/libCOMM.so", RTLD_NOW | RTLD_NODELETE);
    Driver d;
    if (!module) return d;
    d.entry.hregister = reinterpret_cast<ComHRegisterFn>(dlsym(module, "COMHREGISTER"));
    d.entry.close = reinterpret_cast<ComCloseFn>(dlsym(module, "COMCLOSE"));
    d.entry.putc = reinterpret_cast<ComPutcFn>(dlsym(module, "COMPUTC"));
    d.entry.rxwait = reinterpret_cast<ComRxWaitFn>(dlsym(module, "COMRXWAIT"));
    d.entry.getc = reinterpret_cast<ComGetcFn>(dlsym(module, "COMGETC"));
    d.entry.incount = reinterpret_cast<ComInCountFn>(dlsym(module, "COMINCOUNT"));
    d.entry.isonline = reinterpret_cast<ComIsOnlineFn>(dlsym(module, "COMISONLINE"));
    d.entry.flush = reinterpret_cast<ComFlushFn>(dlsym(module, "COMFLUSH"));
    d.stats = reinterpret_cast<ComStatsFn>(dlsym(module, "COMSTATS"));
    return d;
}

long long elapsed_ms(std::chrono::steady_clock::time_point since) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() -
                                                                 since)
        .count();
}

// A line for the driver (line_fd, registered as `handle`) and the caller's
// end of it (peer_fd).
class CommDriverTest : public ::testing::Test {
protected:
    void SetUp() override {
        d = load_driver();
        ASSERT_TRUE(d.entry.hregister && d.entry.close && d.entry.putc && d.entry.rxwait &&
                    d.entry.getc && d.entry.incount && d.entry.isonline && d.entry.flush &&
                    d.stats)
            << dlerror();
    }
    // Closed, the line's slot is free for the next registration.
    void TearDown() override {
        if (d.entry.close) end_line();
    }

    void use_socketpair() {
        int fds[2];
        ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, fds), 0);
        line_fd = fds[0];
        peer_fd = fds[1];
        register_line();
    }

    void use_tcp() {
        int listener = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
        ASSERT_EQ(listen(listener, 1), 0);
        socklen_t len = sizeof addr;
        getsockname(listener, reinterpret_cast<sockaddr*>(&addr), &len);
        peer_fd = socket(AF_INET, SOCK_STREAM, 0);
        ASSERT_EQ(connect(peer_fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
        line_fd = accept(listener, nullptr, nullptr);
        close(listener);
        ASSERT_GE(line_fd, 0);
        register_line();
    }

    // The board's side of a pty is the slave, in raw mode as a board sets it.
    void use_pty() {
        int master = -1, slave = -1;
        ASSERT_EQ(openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
        termios tio{};
        tcgetattr(slave, &tio);
        cfmakeraw(&tio);
        tcsetattr(slave, TCSANOW, &tio);
        line_fd = slave;
        peer_fd = master;
        register_line();
    }

    void use_line(const std::string& kind) {
        if (kind == "socketpair") use_socketpair();
        if (kind == "tcp") use_tcp();
        if (kind == "pty") use_pty();
    }

    void register_line() {
        handle = 0xBEEF;
        d.entry.hregister(static_cast<uint16_t>(line_fd), &handle, 0, 0);
        ASSERT_NE(handle, 0xBEEF);
    }

    void hang_up() {
        close(peer_fd);
        peer_fd = -1;
    }

    // Hangs up and closes the line: its slot is free for the next one.
    void end_line() {
        if (peer_fd >= 0) hang_up();
        d.entry.close(handle);
        handle = 0xFFFF;
        if (line_fd >= 0) close(line_fd);
        line_fd = -1;
    }

    void send_from_peer(const std::string& bytes) { ASSERT_TRUE(write_all(peer_fd, bytes)); }

    void put(const std::string& bytes) {
        for (unsigned char c : bytes) d.entry.putc(handle, c);
    }

    // Everything the driver delivers until the peer's end of input.
    std::string receive_all() {
        std::string got;
        while (d.entry.rxwait(handle, 5000) != kRxTimeout)
            got.push_back(static_cast<char>(d.entry.getc(handle)));
        return got;
    }

    // The first n bytes the driver delivers.
    std::string receive_first(std::size_t n) {
        std::string got;
        while (got.size() < n && d.entry.rxwait(handle, 5000) != kRxTimeout)
            got.push_back(static_cast<char>(d.entry.getc(handle)));
        return got;
    }

    ComLineStats line_stats() {
        ComLineStats s{};
        d.stats(handle, &s);
        return s;
    }

    // The driver counts a write once the call has returned, which may be
    // after the peer has read its bytes: waits until `bytes` are counted.
    ComLineStats stats_after(uint64_t bytes) {
        auto deadline = Clock::now() + std::chrono::seconds(10);
        ComLineStats s = line_stats();
        while (s.bytes < bytes && Clock::now() < deadline) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
            s = line_stats();
        }
        return s;
    }

    Driver d;
    int line_fd = -1;
    int peer_fd = -1;
    uint16_t handle = 0xFFFF;
};

TEST_F(CommDriverTest, SocketpairCarriesBytesBothWays) {
    use_socketpair();
    EXPECT_NE(d.entry.isonline(handle), 0);
    EXPECT_EQ(d.entry.rxwait(handle, 0), kRxTimeout);
    EXPECT_EQ(d.entry.incount(handle), 0);

    send_from_peer("ab\x84");
    EXPECT_EQ(d.entry.incount(handle), 3);
    EXPECT_NE(d.entry.rxwait(handle, 1000), kRxTimeout);
    EXPECT_EQ(d.entry.getc(handle), 'a');
    EXPECT_EQ(d.entry.getc(handle), 'b');
    EXPECT_EQ(d.entry.getc(handle), 0x84);  // 0..255, never sign-extended
    EXPECT_EQ(d.entry.incount(handle), 0);

    // The byte is the low 8 bits, also when it comes sign-extended.
    d.entry.putc(handle, 'o');
    d.entry.putc(handle, static_cast<int16_t>(static_cast<int8_t>(0xDB)));
    EXPECT_EQ(read_count(peer_fd, 2, 5000), "o\xDB");
}

// After a hang-up the bytes already received still come, then COMRXWAIT
// answers at once instead of waiting out its time-out, and the line stays offline.
TEST_F(CommDriverTest, HangUpIsSeenAtOnceOnEveryKindOfLine) {
    for (const char* kind : {"socketpair", "tcp", "pty"}) {
        SCOPED_TRACE(kind);
        use_line(kind);
        EXPECT_NE(d.entry.isonline(handle), 0);
        send_from_peer("q");
        ASSERT_NE(d.entry.rxwait(handle, 5000), kRxTimeout);
        hang_up();
        EXPECT_EQ(d.entry.getc(handle), 'q');
        auto start = std::chrono::steady_clock::now();
        EXPECT_EQ(d.entry.rxwait(handle, 60000), kRxTimeout);
        EXPECT_LT(elapsed_ms(start), 30000) << "waited out the time-out";
        EXPECT_EQ(d.entry.isonline(handle), 0);
        EXPECT_EQ(d.entry.incount(handle), 0);
        EXPECT_EQ(d.entry.rxwait(handle, 60000), kRxTimeout);
        EXPECT_EQ(d.entry.isonline(handle), 0);
        d.entry.putc(handle, 'x');  // no SIGPIPE, no crash
        end_line();
    }
}

// A reader blocked in COMRXWAIT wakes when the caller hangs up.
TEST_F(CommDriverTest, WaitingReaderWakesOnHangUp) {
    use_tcp();
    int result = 0;
    long long waited = 0;
    std::thread reader([&] {
        auto start = std::chrono::steady_clock::now();
        result = d.entry.rxwait(handle, 60000);
        waited = elapsed_ms(start);
    });
    hang_up();
    reader.join();
    EXPECT_EQ(result, kRxTimeout);
    EXPECT_LT(waited, 30000);
    EXPECT_EQ(d.entry.isonline(handle), 0);
}

TEST_F(CommDriverTest, ResetConnectionIsOffline) {
    use_tcp();
    linger hard{1, 0};
    setsockopt(peer_fd, SOL_SOCKET, SO_LINGER, &hard, sizeof hard);
    hang_up();  // sends RST
    EXPECT_EQ(d.entry.rxwait(handle, 60000), kRxTimeout);
    EXPECT_EQ(d.entry.isonline(handle), 0);
    for (int i = 0; i < 10000; ++i) d.entry.putc(handle, 'x');
}

TEST_F(CommDriverTest, TcpLineHasKeepAlive) {
    use_tcp();
    int on = 0, idle = 0, interval = 0, count = 0;
    socklen_t len = sizeof on;
    getsockopt(line_fd, SOL_SOCKET, SO_KEEPALIVE, &on, &len);
    getsockopt(line_fd, IPPROTO_TCP, TCP_KEEPIDLE, &idle, &len);
    getsockopt(line_fd, IPPROTO_TCP, TCP_KEEPINTVL, &interval, &len);
    getsockopt(line_fd, IPPROTO_TCP, TCP_KEEPCNT, &count, &len);
    EXPECT_EQ(on, 1);
    EXPECT_GT(idle, 0);
    EXPECT_LE(idle + interval * count, 300) << "a vanished caller must be noticed within minutes";
}

TEST_F(CommDriverTest, PtyOnlineUntilTheOtherSideCloses) {
    use_pty();
    EXPECT_NE(d.entry.isonline(handle), 0);
    send_from_peer("hi");
    EXPECT_EQ(receive_first(2), "hi");
    put("ok");
    EXPECT_EQ(read_count(peer_fd, 2, 5000), "ok");
    hang_up();
    EXPECT_EQ(d.entry.isonline(handle), 0);
    EXPECT_EQ(d.entry.rxwait(handle, 60000), kRxTimeout);
}

struct FilterCase {
    const char* name;
    std::string input;     // what the caller's side sends
    std::string expected;  // what the driver delivers
};

std::string bytes(std::initializer_list<int> list) {
    std::string s;
    for (int b : list) s.push_back(static_cast<char>(b));
    return s;
}

constexpr int IAC = 255, SB = 250, SE = 240, WILL = 251, WONT = 252, DO = 253, DONT = 254,
              NOP = 241, AYT = 246;

std::vector<FilterCase> filter_cases() {
    // A subnegotiation ends after 1024 bytes, its option byte included.
    std::string long_sub = bytes({IAC, SB, 24}) + std::string(1100, 'x') + "ok";
    return {
        {"raw bytes pass", "ab\r\n\x84", "ab\r\n\x84"},
        {"raw 255 and CR NUL pass", bytes({IAC, 'A', IAC, IAC, '\r', 0, IAC}),
         bytes({IAC, 'A', IAC, IAC, '\r', 0, IAC})},
        {"negotiations removed",
         bytes({IAC, WILL, 1, IAC, DO, 3, 'x', IAC, WONT, 34, IAC, DONT, 1, 'y'}), "xy"},
        {"commands removed", bytes({IAC, NOP, 'a', IAC, AYT, 'b'}), "ab"},
        {"IAC IAC is 255", bytes({IAC, NOP, IAC, IAC, 'z'}), bytes({IAC, 'z'})},
        {"CR NUL and CR LF become CR",
         bytes({IAC, NOP, '\r', 0, 'a', '\r', '\n', 'b', '\r', 'c', '\n'}), "\ra\rb\rc\n"},
        {"raw until telnet is seen", "a\r\n" + bytes({IAC, NOP}) + "b\r\n", "a\r\nb\r"},
        {"NAWS subnegotiation", bytes({IAC, SB, 31, 0, 80, 0, 24, IAC, SE, 'k'}), "k"},
        {"NAWS width 255 escaped", bytes({IAC, SB, 31, 0, IAC, IAC, 0, 24, IAC, SE, 'k'}), "k"},
        {"subnegotiation without SE", bytes({IAC, SB, 24, 1, IAC, WILL, 1, 'm'}), "m"},
        {"endless subnegotiation gives up", long_sub, std::string(1 + 1100 - 1024, 'x') + "ok"},
        {"CR at the end stays", bytes({IAC, NOP, 'a', '\r'}), "a\r"},
    };
}

TEST_F(CommDriverTest, TelnetFilterDeliversOnlyTheCallersBytes) {
    for (const FilterCase& c : filter_cases()) {
        SCOPED_TRACE(c.name);
        use_socketpair();
        send_from_peer(c.input);
        shutdown(peer_fd, SHUT_WR);
        std::string got = receive_all();
        EXPECT_EQ(escaped(got), escaped(c.expected));
        end_line();
    }
}

// Negotiations alone leave nothing to take: COMINCOUNT must not announce a
// byte that COMGETC would wait for. Nothing is answered.
TEST_F(CommDriverTest, NegotiationsAreNeitherCountedNorAnswered) {
    use_socketpair();
    send_from_peer(
        bytes({IAC, WILL, 1, IAC, DO, 3, IAC, DO, 24, IAC, SB, 31, 0, 80, 0, 24, IAC, SE}));
    EXPECT_EQ(d.entry.incount(handle), 0);
    EXPECT_EQ(d.entry.rxwait(handle, 10), kRxTimeout);
    send_from_peer("k");
    EXPECT_EQ(d.entry.incount(handle), 1);
    EXPECT_EQ(d.entry.getc(handle), 'k');
    put("!");
    EXPECT_EQ(read_count(peer_fd, 1, 5000), "!");
    pollfd p{peer_fd, POLLIN, 0};
    EXPECT_EQ(poll(&p, 1, 20), 0) << "the driver sent something of its own";
}

// A 255 sent goes out doubled once the caller speaks telnet, alone before.
TEST_F(CommDriverTest, ByteFFIsDoubledOnlyOnATelnetLine) {
    use_socketpair();
    put(bytes({'a', IAC, 'b'}));
    EXPECT_EQ(escaped(read_count(peer_fd, 3, 5000)), escaped(bytes({'a', IAC, 'b'})));
    send_from_peer(bytes({IAC, NOP, 'z'}));
    ASSERT_NE(d.entry.rxwait(handle, 5000), kRxTimeout);
    EXPECT_EQ(d.entry.getc(handle), 'z');
    put(bytes({'a', IAC, 'b'}));
    EXPECT_EQ(escaped(read_count(peer_fd, 4, 5000)), escaped(bytes({'a', IAC, IAC, 'b'})));
}

// A screen leaves in a few large writes, not one packet per byte.
TEST_F(CommDriverTest, ScreenLeavesInBursts) {
    use_tcp();
    std::string screen;
    for (int i = 0; i < 4096; ++i) screen.push_back(static_cast<char>('A' + i % 26));
    put(screen);
    EXPECT_EQ(read_count(peer_fd, screen.size(), 5000), screen);
    ComLineStats s = stats_after(screen.size());
    EXPECT_EQ(s.bytes, screen.size());
    EXPECT_LT(s.write_calls, 64u) << "bytes are sent one by one";
    // A single echoed key still goes out on its own, without more output behind it.
    put("k");
    EXPECT_EQ(read_count(peer_fd, 1, 5000), "k");
}

// The program says when a screen is complete: it leaves whole, in one or
// two writes, and nothing is sent twice.
TEST_F(CommDriverTest, FlushedScreenLeavesWhole) {
    for (const char* kind : {"socketpair", "tcp", "pty"}) {
        SCOPED_TRACE(kind);
        use_line(kind);
        EXPECT_EQ(d.entry.flush(handle), 1) << "nothing queued: nothing to do";
        std::string screen;
        for (int i = 0; i < 1700; ++i) screen.push_back(static_cast<char>('a' + i % 26));
        put(screen);
        d.entry.flush(handle);
        EXPECT_EQ(read_count(peer_fd, screen.size(), 5000), screen);
        ComLineStats s = stats_after(screen.size());
        EXPECT_EQ(s.bytes, screen.size());
        EXPECT_LE(s.write_calls, 2u);
        d.entry.flush(handle);
        put("k");
        d.entry.flush(handle);
        EXPECT_EQ(read_count(peer_fd, 1, 5000), "k");
        EXPECT_EQ(stats_after(screen.size() + 1).bytes, screen.size() + 1);
        hang_up();
        end_line();
    }
}

// A flush with typed-ahead input waiting is held back, as more output
// follows at once; once the reader has taken that input and waits again,
// the flush goes out, also when the input gave no key at all.
TEST_F(CommDriverTest, FlushHeldForTypedAheadInputLeavesWhenTheInputIsTaken) {
    use_socketpair();
    put("x");  // the line's sender has run and sleeps
    EXPECT_EQ(read_count(peer_fd, 1, 5000), "x");
    stats_after(1);
    d.entry.flush(handle);  // the program flushes when it pauses
    send_from_peer(std::string("a\0", 2));
    ASSERT_NE(d.entry.rxwait(handle, 5000), kRxTimeout);
    EXPECT_EQ(d.entry.incount(handle), 2);
    put("screen");
    d.entry.flush(handle);
    EXPECT_EQ(d.entry.getc(handle), 'a');
    EXPECT_EQ(d.entry.getc(handle), 0);  // no key: the program does not pause again
    EXPECT_EQ(d.entry.rxwait(handle, 100), kRxTimeout);
    EXPECT_EQ(read_count(peer_fd, 6, 5000), "screen");
    EXPECT_EQ(stats_after(7).bytes, 7u);
}

// Output queued in pieces of the queue's size and across them, with the
// telnet doubling of 255 falling on the edges, arrives whole and in order.
TEST_F(CommDriverTest, LongOutputArrivesWholeAndInOrder) {
    for (std::size_t size : {4095u, 4096u, 4097u, 8191u, 50000u}) {
        SCOPED_TRACE(size);
        use_socketpair();
        send_from_peer(bytes({IAC, NOP}));  // the caller speaks telnet
        EXPECT_EQ(d.entry.rxwait(handle, 100), kRxTimeout);
        std::string out, expected;
        for (std::size_t i = 0; i < size; ++i) {
            bool edge = i % 4096 == 4095 || i % 4096 == 0 || i % 977 == 0;
            char c = edge ? static_cast<char>(IAC) : static_cast<char>('A' + i % 26);
            out.push_back(c);
            expected.push_back(c);
            if (edge) expected.push_back(c);
        }
        std::string got;
        std::thread reader([&] { got = read_count(peer_fd, expected.size(), 10000); });
        put(out);
        d.entry.flush(handle);
        reader.join();
        EXPECT_TRUE(got == expected) << "got " << got.size() << " of " << expected.size() << " bytes";
        hang_up();
        end_line();
    }
}

// In the middle of output COMISONLINE answers from what the driver has
// seen of the line; a hang-up then is still seen while output goes on.
TEST_F(CommDriverTest, HangUpDuringOutputIsSeen) {
    for (const char* kind : {"socketpair", "tcp", "pty"}) {
        SCOPED_TRACE(kind);
        use_line(kind);
        for (int i = 0; i < 1000; ++i) {
            ASSERT_NE(d.entry.isonline(handle), 0);
            d.entry.putc(handle, 'o');
        }
        hang_up();
        auto deadline = Clock::now() + std::chrono::seconds(10);
        bool online = true;
        while (online && Clock::now() < deadline) {
            d.entry.putc(handle, 'o');
            online = d.entry.isonline(handle) != 0;
        }
        EXPECT_FALSE(online) << "the hang-up was not seen during output";
        EXPECT_EQ(d.entry.isonline(handle), 0);
        end_line();
    }
}

// COMPUTC on the main thread while the reader waits in COMRXWAIT.
TEST_F(CommDriverTest, SendsWhileTheReaderWaits) {
    use_socketpair();
    int got = -1;
    std::thread reader([&] {
        if (d.entry.rxwait(handle, 30000) != kRxTimeout) got = d.entry.getc(handle);
    });
    put("ping");
    EXPECT_EQ(read_until(peer_fd, "ping", 5000), "ping");
    send_from_peer("x");
    reader.join();
    EXPECT_EQ(got, 'x');
}

TEST_F(CommDriverTest, NumberThatIsNoOpenDescriptorGivesAnOfflineLine) {
    int fd = open("/dev/null", O_RDONLY);
    close(fd);  // a number that is certainly not open now
    uint16_t h = 0xBEEF;
    d.entry.hregister(static_cast<uint16_t>(fd), &h, 0, 0);
    ASSERT_NE(h, 0xBEEF);
    EXPECT_EQ(d.entry.isonline(h), 0);
    EXPECT_EQ(d.entry.rxwait(h, 60000), kRxTimeout);
    EXPECT_EQ(d.entry.incount(h), 0);
    EXPECT_EQ(d.entry.getc(h), 0);
    d.entry.putc(h, 'x');
    // A handle the driver never gave out is just as offline.
    EXPECT_EQ(d.entry.isonline(9999), 0);
    EXPECT_EQ(d.entry.rxwait(9999, 60000), kRxTimeout);
    d.entry.close(h);
}

// What was queued still leaves when the process ends, through quick_exit as
// the program ends or through exit; a caller who does not read holds up the end
// only briefly.
TEST(CommDriverExit, QueuedBytesLeaveAtTheEnd) {
    struct Way {
        const char* name;
        bool quick;
        bool peer_reads;
    };
    for (Way way : {Way{"quick_exit", true, true}, Way{"exit", false, true},
                    Way{"quick_exit, caller not reading", true, false}}) {
        SCOPED_TRACE(way.name);
        int fds[2];
        ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, fds), 0);
        const std::size_t count = way.peer_reads ? 20000 : 4 * 1024 * 1024;
        pid_t child = fork();
        if (child == 0) {
            close(fds[1]);
            Driver d = load_driver();
            if (!d.entry.hregister) _exit(10);
            uint16_t h = 0;
            d.entry.hregister(static_cast<uint16_t>(fds[0]), &h, 0, 0);
            for (std::size_t i = 0; i < count; ++i) d.entry.putc(h, static_cast<int>('a' + i % 26));
            if (way.quick) std::quick_exit(0);
            std::exit(0);
        }
        close(fds[0]);
        if (way.peer_reads) {
            std::string got = read_count(fds[1], count, 10000);
            EXPECT_EQ(got.size(), count);
        }
        EXPECT_EQ(wait_exit(child, 20000), 0);
        close(fds[1]);
    }
}

}  // namespace
