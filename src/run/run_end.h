// How the run ends: one end wins, and the game keeps its work first.
//
// Ends come from the main thread (the fatal path, the normal end) and from
// other threads (the reader finding the line gone, a console that went away,
// SIGHUP, SIGTERM, SIGINT). The first end to begin is the one that happens:
// its exit code, and only its console text. Whichever it is, the main
// thread first finishes a save in progress and saves a solved level that is
// not saved yet (the game hands in that step), so a caller who hangs up
// right after the solving push keeps the level. An end of another thread
// is therefore carried out by the main thread, at its next key wait or
// output byte; should the main thread not come there (it is stuck), the
// other thread ends the process itself once no save is in progress.
#pragma once

#include "platform/semaphores.h"

// Main thread, first thing: this is the thread that ends the run, and other
// threads' ends go through it once the game has begun (below).
void start_run_ends();

// From the game's start on, an end of another thread waits for the main
// thread, which is then always at a key wait or output soon.
void hand_ends_to_main_thread();

// What the game keeps before any end: runs on the main thread, at most once.
using KeepWork = void (*)();
void set_work_keeper(KeepWork keep);

// The highscore store marks a save in progress, which no end cuts through.
void note_saving(bool saving);

// The first end claims the run: true for it, false for every later one
// (claimed_end() then tells which began).
bool claim_end(int code);
// The code of the end that began, or -1.
int claimed_end();

// Another thread has claimed an end and waits for the main thread.
bool end_requested();
// Cleared when an end is requested, for the key wait to wake up on.
RamSemaphore& end_semaphore();
// Also called then, for a key wait that waits on something else (the line).
using EndWaker = void (*)();
void set_end_waker(EndWaker wake);

// Main thread: ends with `code`, or with the end that began first. The
// game's work is kept; no screen is written.
[[noreturn]] void end_run(int code);
// Main thread: carries out the end another thread requested.
[[noreturn]] void serve_requested_end();
// Main thread, the fatal path: keeps the game's work once it has claimed
// its end (so the error screen is its own). Also true while that runs.
void keep_work();
bool keeping_work();
