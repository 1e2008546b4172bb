#include "support/remote_line.h"

#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>

#include "comm/comm.h"
#include "run/run_state.h"
#include "terminal/online_clock.h"
#include "support/capture.h"
#include "support/subprocess.h"

void RemoteLineTest::SetUp() {
    // As in a fresh process: tests before this one in the same process may
    // have left the clock (its last key, a time source) and the quit flag.
    reset_online_clock();
    this_run.quit = 0;
    setenv("XDG_RUNTIME_DIR", runtime_dir.path().c_str(), 1);
    int fds[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds), 0);
    peer = fds[0];
    load_comm_driver();
    comm.hregister(static_cast<uint16_t>(fds[1]), &this_run.comm_handle, 0, 0);
    this_run.remote = 1;
    start_capture();
}

void RemoteLineTest::TearDown() {
    // The line stays up: a reader thread may still wait on it, and a
    // hang-up now would end the process before the test is reported.
}

void RemoteLineTest::send(const std::string& bytes) { ASSERT_TRUE(write_all(peer, bytes)); }

void RemoteLineTest::hang_up() {
    if (peer >= 0) close(peer);
    peer = -1;
}
