#include "platform/process.h"
#include "platform/exit_codes.h"

#include <atomic>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <unistd.h>

namespace {

constexpr int kMaxHooks = 8;
ProcessEndHook hooks[kMaxHooks];
std::atomic<int> hook_count{0};
std::atomic<bool> hooks_done{false};

void run_hooks() {
    if (hooks_done.exchange(true)) return;
    for (int i = hook_count.load() - 1; i >= 0; --i) hooks[i]();
}

// The hooks put the terminal back and may run twice: a signal that comes
// while another thread is ending the process must not beat that thread's
// restore and leave the terminal raw.
void on_signal(int) {
    for (int i = hook_count.load() - 1; i >= 0; --i) hooks[i]();
    _exit(kExitHungUp);
}

}  // namespace

void at_process_end(ProcessEndHook hook) {
    int i = hook_count.load();
    if (i >= kMaxHooks) return;
    hooks[i] = hook;
    hook_count.store(i + 1);
}

void end_process(int code) {
    run_hooks();
    std::fflush(stdout);
    std::quick_exit(code);
}

void install_signal_handlers() {
    struct sigaction action {};
    action.sa_handler = on_signal;
    sigemptyset(&action.sa_mask);
    for (int sig : {SIGHUP, SIGTERM, SIGINT}) sigaction(sig, &action, nullptr);
    // A dropped line must show up as an error on the socket, never as a signal.
    std::signal(SIGPIPE, SIG_IGN);
}
