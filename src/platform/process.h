// Ways out of the process. Every way out, from any thread and on the
// signals that end a door, runs the registered hooks once (putting the
// terminal back), flushes standard output and ends all threads.
#pragma once

// Hooks must be async-signal-safe and harmless when run twice: they also
// run from a signal handler.
using ProcessEndHook = void (*)();
void at_process_end(ProcessEndHook hook);

// Ends the whole process with `code`, from any thread. Handlers registered
// with at_quick_exit (the comm driver's send queue) run; static destructors
// do not, since the reader thread may still be inside them.
[[noreturn]] void end_process(int code);

// An end that a thread other than the one running the game comes to (the
// reader finding the line gone, a console that went away, a signal), or one
// that may come from either. Goes through the handler the run sets, which
// lets the game finish what it must keep first; without one, end_process.
using ThreadEndHandler = void (*)(int code);
void set_thread_end_handler(ThreadEndHandler handler);
[[noreturn]] void end_from_thread(int code);

// SIGHUP and SIGTERM (a board hanging up) and SIGINT end the process as for a
// lost line, exit code 2, through end_from_thread, with the terminal put
// back. They are blocked in this thread and in every thread started after
// this call, and taken by a thread of their own, so that the end runs as
// ordinary code and never in the middle of another thread's work. Call it
// before any other thread starts.
void install_signal_handlers();
