// Binding of the comm driver: a loadable module with seven entry points.
#pragma once

#include <cstdint>

extern "C" {
using ComHRegisterFn = int (*)(uint16_t port, uint16_t* handle, uint16_t, uint16_t);
using ComCloseFn = int (*)(uint16_t handle);
using ComPutcFn = int (*)(uint16_t handle, int ch);
using ComRxWaitFn = int (*)(uint16_t handle, int32_t timeout);
using ComGetcFn = int (*)(uint16_t handle);
using ComInCountFn = int (*)(uint16_t handle);
using ComIsOnlineFn = int (*)(uint16_t handle);
// Optional: the program has nothing more to say for now, so what is queued
// may leave at once. A driver without it sends on its own schedule.
using ComFlushFn = int (*)(uint16_t handle);
// Optional: a COMRXWAIT in progress on another thread, or the next one
// should none be, returns kRxWoken at once. With it the main thread can wait
// on the line itself and still be woken for an end another thread asks for.
using ComRxWakeFn = int (*)(uint16_t handle);
}

// What our own driver (libCOMM.so) has sent on a line, for the tests and the
// benchmark; its extra entry point COMSTATS fills it. Other drivers lack it.
struct ComLineStats {
    uint64_t write_calls;  // write/send calls made
    uint64_t bytes;        // bytes that left, after telnet escaping
};
extern "C" {
using ComStatsFn = int (*)(uint16_t handle, ComLineStats* stats);
}

// COMRXWAIT's answer when nothing arrived within the time-out.
inline constexpr int kRxTimeout = 121;
// Our driver's answer when COMRXWAKE cut the wait short: nothing arrived.
inline constexpr int kRxWoken = 122;

// The resolved entry points. The seven are set once load_comm_driver
// returns; `flush` and `rxwake` only when the module has COMFLUSH and
// COMRXWAKE.
struct CommDriver {
    ComHRegisterFn hregister = nullptr;
    ComCloseFn close = nullptr;
    ComPutcFn putc = nullptr;
    ComRxWaitFn rxwait = nullptr;
    ComGetcFn getc = nullptr;
    ComInCountFn incount = nullptr;
    ComIsOnlineFn isonline = nullptr;
    ComFlushFn flush = nullptr;
    ComRxWakeFn rxwake = nullptr;
};

extern CommDriver comm;

// Loads "MAXCOMM", else "COMM", and resolves all seven entry points and
// COMFLUSH and COMRXWAKE where the module has them.
// Ends the process with exit code 1 when neither module is usable.
void load_comm_driver();
