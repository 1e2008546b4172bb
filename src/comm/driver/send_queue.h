// The queue of bytes a line has to send: one producer (the program's
// output thread, through COMPUTC) and one consumer at a time (whoever holds
// the line's send lock). Lock-free for a queued byte: the producer writes
// into a chunk of its own and publishes the count; the consumer sends
// straight from the chunks. Memory grows with what waits, not with what
// has been sent: a sent chunk is kept as the one spare or freed.
#pragma once

#include <sys/uio.h>

#include <atomic>
#include <cstddef>
#include <cstdint>

namespace sendq {

inline constexpr std::size_t kChunkBytes = 4096;

struct Chunk {
    std::atomic<Chunk*> next{nullptr};  // set by the producer once this one is full
    uint8_t data[kChunkBytes];
};

struct Queue {
    // Producer's side.
    Chunk* write_chunk = nullptr;
    std::size_t write_pos = 0;
    uint64_t pushed = 0;  // the producer's own copy of `produced`

    alignas(64) std::atomic<uint64_t> produced{0};  // bytes ever queued
    alignas(64) std::atomic<uint64_t> consumed{0};  // bytes ever sent or dropped

    // Consumer's side.
    Chunk* read_chunk = nullptr;
    std::size_t read_pos = 0;
    std::atomic<Chunk*> spare{nullptr};
};

// Gives the queue its first chunk.
void init(Queue& q);

// Producer: appends one byte. Returns the number of bytes that were waiting
// before it.
uint64_t push(Queue& q, uint8_t byte);

// Bytes waiting, as the producer sees them.
inline uint64_t waiting(const Queue& q) {
    return q.pushed - q.consumed.load(std::memory_order_acquire);
}

// Bytes waiting, as anyone else sees them.
inline uint64_t pending(const Queue& q) {
    return q.produced.load(std::memory_order_acquire) - q.consumed.load(std::memory_order_relaxed);
}

// Consumer: describes up to max_iov pieces of what waits, in order.
// Returns the number of pieces; *bytes gets their total.
int peek(Queue& q, iovec* iov, int max_iov, std::size_t* bytes);

// Consumer: n bytes from the front have been sent (or are dropped).
void consume(Queue& q, std::size_t n);

}  // namespace sendq
