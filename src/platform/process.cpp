#include "platform/process.h"
#include "platform/exit_codes.h"

#include <pthread.h>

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

std::atomic<ThreadEndHandler> thread_end_handler{nullptr};

// Only where no thread for the signals could be started: the hooks put the
// terminal back and may run twice, since a signal that comes while another
// thread is ending the process must not beat that thread's restore.
void on_signal(int) {
    for (int i = hook_count.load() - 1; i >= 0; --i) hooks[i]();
    _exit(kExitHungUp);
}

sigset_t ending_signals() {
    sigset_t set;
    sigemptyset(&set);
    for (int sig : {SIGHUP, SIGTERM, SIGINT}) sigaddset(&set, sig);
    return set;
}

void* take_signals(void*) {
    sigset_t set = ending_signals();
    int sig = 0;
    while (sigwait(&set, &sig) != 0) {
    }
    end_from_thread(kExitHungUp);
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

void set_thread_end_handler(ThreadEndHandler handler) { thread_end_handler.store(handler); }

void end_from_thread(int code) {
    ThreadEndHandler handler = thread_end_handler.load();
    if (handler) handler(code);
    end_process(code);
}

void install_signal_handlers() {
    // A dropped line must show up as an error on the socket, never as a signal.
    std::signal(SIGPIPE, SIG_IGN);
    sigset_t set = ending_signals();
    sigset_t before;
    pthread_sigmask(SIG_BLOCK, &set, &before);
    pthread_attr_t attr;
    pthread_attr_init(&attr);
    pthread_attr_setdetachstate(&attr, PTHREAD_CREATE_DETACHED);
    pthread_t id;
    bool started = pthread_create(&id, &attr, take_signals, nullptr) == 0;
    pthread_attr_destroy(&attr);
    if (started) return;
    pthread_sigmask(SIG_SETMASK, &before, nullptr);
    struct sigaction action {};
    action.sa_handler = on_signal;
    sigemptyset(&action.sa_mask);
    for (int sig : {SIGHUP, SIGTERM, SIGINT}) sigaction(sig, &action, nullptr);
}
