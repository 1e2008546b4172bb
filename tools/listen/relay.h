// The relay process of --translate, between a caller's socket and the door's
// line (translate.h does the bytes). It never blocks on either side: what one
// side has not taken yet waits in a buffer of at most kRelayBuffer bytes, and
// the other side is not read while it is full, so a caller who stops reading
// costs a bounded amount and holds up only his own door. It watches the door
// itself: once the door has ended (or dropped its line), what is left goes to
// the caller for at most kRelayFlushSeconds, then both ends are closed and the
// door is reaped. A caller who hangs up has the door's line closed, so the
// door hears the hang-up and ends.
#pragma once

#include <sys/types.h>

#include <cstddef>

inline constexpr std::size_t kRelayBuffer = 64 * 1024;
inline constexpr int kRelayFlushSeconds = 2;

// Relays until the door has ended and been reaped; returns its exit code
// (128 + the signal for a door ended by a signal). Closes both descriptors.
int relay_door(int caller, int line, pid_t door);
