// The fatal path: the error screen on the local console, then the end of
// the process with the error number as its exit code.
#pragma once

#include <cstdint>

// The error screen on the local console, then the end of the process with
// `number` as its exit code. Main thread only; entered at most once.
[[noreturn]] void fatal_exit(int16_t number);

// The system refused what the run cannot go on without (`what`, such as
// "the reader thread"; `error` an errno value): a line for the sysop on
// standard error naming it and the cause, then fatal_exit(number).
[[noreturn]] void fatal_refusal(const char* what, int error, int16_t number);

// The error screen begins on the output path, which stands above this
// floor: it stops a lost carrier from leading back into fatal_exit and
// clears the screen. main hands that step in first thing
// (terminal/output's start_error_screen); until then the screen is not
// cleared.
using ErrorScreenStart = void (*)();
void set_error_screen_start(ErrorScreenStart start);
