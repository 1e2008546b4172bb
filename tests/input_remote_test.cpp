// Keys from the caller through the real comm driver and the reader thread.
#include <gtest/gtest.h>
#include <sched.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "comm/comm.h"
#include "platform/exit_codes.h"
#include "platform/process.h"
#include "platform/semaphores.h"
#include "run/run_end.h"
#include "run/run_state.h"
#include "support/capture.h"
#include "support/remote_line.h"
#include "support/subprocess.h"
#include "terminal/input.h"
#include "terminal/key_handover.h"
#include "terminal/keywait.h"
#include "platform/clock.h"
#include "terminal/online_clock.h"

namespace {

using RemoteKeys = RemoteLineTest;

// The caller's bytes and the keys they give, through whichever thread reads
// the line.
void expect_key_codes(int peer) {
    struct Case {
        const char* name;
        std::string bytes;
        std::vector<uint16_t> keys;
    };
    const Case cases[] = {
        {"lower case letters arrive in upper case", "az", {'A', 'Z'}},
        {"upper case stays", "Q", {'Q'}},
        {"cp437 letter unchanged", "\x84", {132}},
        {"cursor keys", "\x1b[A\x1b[B\x1b[C\x1b[D", {'8', '2', '6', '4'}},
        {"digits give the same keys", "8264", {'8', '2', '6', '4'}},
        {"longer sequence dropped, the rest are keys", "\x1b[1~", {'~'}},
        {"ESC and a byte other than [ are dropped", "\x1bxy", {'Y'}},
        {"ESC ESC [ A: the second ESC is dropped with the first", "\x1b\x1b[A", {'[', 'A'}},
        {"ESC [ and an unknown final are dropped", "\x1b[Zk", {'K'}},
        {"NUL dropped", std::string("\0m", 2), {'M'}},
        {"line feed, enter, ctrl+r, backspace", "\n\r\x12\b", {10, 13, 18, 8}},
        {"byte 255", "\xff", {255}},
    };
    start_input();
    for (const Case& c : cases) {
        ASSERT_TRUE(write_all(peer, c.bytes));
        for (uint16_t expected : c.keys) EXPECT_EQ(wait_key(), expected) << c.name;
    }
    EXPECT_EQ(this_run.quit, 0) << "a typed 255 does not raise the quit flag";
}

// Our driver: the key wait reads the line itself.
TEST_F(RemoteKeys, BytesAndCursorSequencesBecomeKeyCodes) {
    expect_key_codes(peer);
    EXPECT_TRUE(main_holds_line());
}

// A board's own driver, without COMRXWAKE: every key through the reader.
TEST_F(RemoteKeys, BytesAndCursorSequencesBecomeKeyCodesThroughTheReader) {
    comm.rxwake = nullptr;
    expect_key_codes(peer);
    EXPECT_FALSE(main_holds_line());
}

// The reader holds the line until the first key wait; a cursor key begun
// under the reader and finished under the key wait is one key, and so is
// one that arrives a byte at a time.
TEST_F(RemoteKeys, ACursorKeySplitWhileTheLineChangesHandsIsOneKey) {
    start_input();
    send("\x1b");
    usleep(20000);  // the reader takes the ESC
    std::thread caller([&] {
        usleep(50000);  // the key wait has asked for the line meanwhile
        send("[A");
    });
    EXPECT_EQ(wait_key(), '8');
    caller.join();
    EXPECT_TRUE(main_holds_line());
    for (char c : std::string("\x1b[D"))
        send(std::string(1, c));
    EXPECT_EQ(wait_key(), '4');
}

// An end another thread asks for (a signal) while the key wait reads the
// line wakes that wait: the main thread carries it out and keeps the work.
TEST_F(RemoteKeys, AnEndAskedForWhileTheKeyWaitReadsTheLineWakesIt) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            start_run_ends();
            set_work_keeper([] { std::fputs("work kept\n", stderr); });
            hand_ends_to_main_thread();
            start_input();
            send("a");
            if (wait_key() != 'A') std::_Exit(9);
            std::thread([] {
                usleep(50000);
                end_from_thread(kExitHungUp);
            }).detach();
            wait_key();
            std::_Exit(10);
        },
        ::testing::ExitedWithCode(2), "work kept");
}

TEST_F(RemoteKeys, ManyKeysTypedAheadArriveOnceAndInOrder) {
    const std::string alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789!#+-.,";
    const int total = 20000;
    std::string stream;
    for (int i = 0; i < total; ++i) stream += alphabet[(i * 7 + i / 13) % alphabet.size()];
    start_input();
    // The caller types in bursts of changing size; the main thread now and
    // then is busy elsewhere, so the reader meets it parked and not parked.
    std::thread caller([&] {
        std::size_t at = 0, burst = 1;
        while (at < stream.size()) {
            std::size_t n = std::min(burst, stream.size() - at);
            write_all(peer, stream.substr(at, n));
            at += n;
            burst = burst % 97 + 1;
            if (burst % 5 == 0) sched_yield();
        }
    });
    std::string got;
    for (int i = 0; i < total; ++i) {
        got += static_cast<char>(wait_key());
        if (i % 11 == 0) sched_yield();
        if (i % 101 == 0) usleep(50);
    }
    caller.join();
    ASSERT_EQ(got.size(), stream.size());
    EXPECT_EQ(got, stream);
}

TEST_F(RemoteKeys, FlushWithNothingAnnouncedLeavesTheInputAlone) {
    start_input();
    auto before = std::chrono::steady_clock::now();
    flush_input();
    auto took = std::chrono::steady_clock::now() - before;
    EXPECT_GE(took, std::chrono::milliseconds(10)) << "waits its 10 ms for an announcement";
    EXPECT_LT(took, std::chrono::seconds(5)) << "and does not hang";
    send("a");
    EXPECT_EQ(wait_key(), 'A');
}

TEST_F(RemoteKeys, FlushDropsTheAnnouncedKeyAndTypeAhead) {
    start_input();
    send("abc");
    // The reader has announced "A" and "bc" wait in the driver.
    ASSERT_EQ(sem_wait(handover.key_ready, 5000), 0);
    for (int i = 0; i < 500 && comm.incount(this_run.comm_handle) < 2; ++i) usleep(1000);
    ASSERT_EQ(comm.incount(this_run.comm_handle), 2);
    flush_input();
    send("z");
    EXPECT_EQ(wait_key(), 'Z');
}

uint32_t fake_now = 0;
uint32_t fake_clock() { return fake_now; }

TEST_F(RemoteKeys, TickAfterTheLimitAnswers255AndAKeyWaitingComesFirst) {
    this_run.start_time = 1000;
    this_run.time_limit = 300;
    fake_now = 1301;
    set_clock(fake_clock);
    start_input();
    send("k");
    ASSERT_EQ(sem_wait(handover.key_ready, 5000), 0);
    sem_clear(tick_semaphore());  // a tick and a key at once: the key first
    EXPECT_EQ(wait_key(), 'K');
    EXPECT_EQ(this_run.quit, 0);
    EXPECT_EQ(wait_key(), 255) << "the tick still waits";
    EXPECT_EQ(this_run.quit, 1);
    send("m");
    EXPECT_EQ(wait_key(), 'M');
}

// The same once the key wait reads the line itself: a key that is there
// comes before a tick that is due, but one key only.
TEST_F(RemoteKeys, AKeyOnTheLineComesBeforeADueTickOnceTheKeyWaitReadsIt) {
    this_run.start_time = 1000;
    this_run.time_limit = 300;
    fake_now = 1200;
    set_clock(fake_clock);
    start_input();
    send("a");
    EXPECT_EQ(wait_key(), 'A');  // handed over: the reader lets go after it
    send("b");
    EXPECT_EQ(wait_key(), 'B');
    ASSERT_TRUE(main_holds_line());
    fake_now = 1301;
    send("kl");
    for (int i = 0; i < 500 && comm.incount(this_run.comm_handle) < 2; ++i) usleep(1000);
    sem_clear(tick_semaphore());
    EXPECT_EQ(wait_key(), 'K');
    EXPECT_EQ(this_run.quit, 0);
    EXPECT_EQ(wait_key(), 255) << "the tick waits for one key only";
    EXPECT_EQ(this_run.quit, 1);
    EXPECT_EQ(wait_key(), 'L');
}

TEST_F(RemoteKeys, HangUpWhileTheReaderWaitsEndsWithCode2) {
    // Each death test starts afresh: a forked copy would keep the caller's
    // end open in this process.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            start_input();
            hang_up();
            wait_key();
        },
        ::testing::ExitedWithCode(2), "");
}

TEST_F(RemoteKeys, LostCarrierAtATickIsAFatalError) {
    // Each death test starts afresh: a forked copy would keep the caller's
    // end open in this process. The hang-up, too, happens only there: a
    // reader that an earlier test in this process started would see it here
    // and end the whole test run.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            hang_up();
            run_tick();
        },
        ::testing::ExitedWithCode(1), "");
}

}  // namespace
