// The handover of one key from the reader thread to the main thread, shared
// by the readers (input.cpp) and the key wait (keywait.cpp).
//
// Order of the reader: key word, set key_taken, clear key_ready, wait for
// key_taken. Order of the main thread: read the key word, set key_ready,
// clear key_taken. With these orders no key is lost, the reader never waits
// for a release that already happened, and the key word is written only
// while no key is announced.
#pragma once

#include <cstdint>

#include "platform/semaphores.h"

// A caller's key, decoded a byte at a time by whichever thread holds the
// line, so that a cursor key split across reads survives a change of hands.
struct RemoteKeys {
    int state = 0;  // 0: no sequence; 1: after ESC; 2: after ESC [
};

struct KeyHandover {
    uint16_t key_word = 0;   // written by the reader only while no key is announced
    RamSemaphore key_ready;  // clear: a key waits in key_word
    RamSemaphore key_taken;  // set by the reader, cleared by the main thread
    RemoteKeys keys;         // used only by the thread that holds the line
};

extern KeyHandover handover;

// Main thread: the announced key is taken (or dropped); the reader goes on.
void release_reader();

// With our own comm driver (it has COMRXWAKE) the main thread reads the
// caller's line itself while it waits for a key, which saves a wake-up of
// each thread per key. The reader holds the line from the start (the drop
// of type-ahead relies on it) until the first key wait asks for it, and then
// gives it up for good, at the next byte boundary. Other drivers keep the
// handover for every key.
bool key_wait_reads_line();
// start_input, before the reader starts: which of the two ways keys take.
void choose_key_path();
// Main thread: asks the reader for the line; the semaphore is cleared once
// it has let go, and the key wait then calls hold_line.
RamSemaphore& request_line();
void hold_line();
bool main_holds_line();
// Main thread, holding the line: the next key, or 0 when a tick with work
// came (a slice that ended on the cadence, or one that passed while bytes
// came), another thread woke the wait, or `most_ms` (when not negative) passed.
uint16_t read_line_key(int32_t most_ms);
