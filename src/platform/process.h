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

// SIGHUP and SIGTERM (a board hanging up) and SIGINT end the process at once
// as for a lost line, exit code 2, with the terminal put back.
void install_signal_handlers();
