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

struct KeyHandover {
    uint16_t key_word = 0;   // written by the reader only while no key is announced
    RamSemaphore key_ready;  // clear: a key waits in key_word
    RamSemaphore key_taken;  // set by the reader, cleared by the main thread
};

extern KeyHandover handover;

// Main thread: the announced key is taken (or dropped); the reader goes on.
void release_reader();
