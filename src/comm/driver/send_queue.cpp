#include "comm/driver/send_queue.h"

#include <algorithm>

namespace sendq {

namespace {

Chunk* take_chunk(Queue& q) {
    Chunk* chunk = q.spare.exchange(nullptr, std::memory_order_acquire);
    if (!chunk) return new Chunk;
    chunk->next.store(nullptr, std::memory_order_relaxed);
    return chunk;
}

void give_back(Queue& q, Chunk* chunk) {
    delete q.spare.exchange(chunk, std::memory_order_release);
}

// Moves the consumer past chunks it has read to the end, once the producer
// has gone on to the next one.
void skip_read_chunks(Queue& q) {
    while (q.read_pos == kChunkBytes) {
        Chunk* next = q.read_chunk->next.load(std::memory_order_acquire);
        if (!next) return;
        Chunk* done = q.read_chunk;
        q.read_chunk = next;
        q.read_pos = 0;
        give_back(q, done);
    }
}

}  // namespace

void init(Queue& q) {
    q.write_chunk = q.read_chunk = new Chunk;
    q.write_pos = q.read_pos = 0;
}

uint64_t push(Queue& q, uint8_t byte) {
    uint64_t before = waiting(q);
    if (q.write_pos == kChunkBytes) {
        Chunk* fresh = take_chunk(q);
        q.write_chunk->next.store(fresh, std::memory_order_release);
        q.write_chunk = fresh;
        q.write_pos = 0;
    }
    q.write_chunk->data[q.write_pos++] = byte;
    q.produced.store(++q.pushed, std::memory_order_release);
    return before;
}

int peek(Queue& q, iovec* iov, int max_iov, std::size_t* bytes) {
    skip_read_chunks(q);
    uint64_t left = pending(q);
    Chunk* chunk = q.read_chunk;
    std::size_t pos = q.read_pos;
    int count = 0;
    *bytes = 0;
    while (left > 0 && count < max_iov) {
        if (pos == kChunkBytes) {
            chunk = chunk->next.load(std::memory_order_acquire);
            pos = 0;
        }
        std::size_t take = static_cast<std::size_t>(std::min<uint64_t>(left, kChunkBytes - pos));
        iov[count++] = iovec{chunk->data + pos, take};
        *bytes += take;
        left -= take;
        pos += take;
    }
    return count;
}

void consume(Queue& q, std::size_t n) {
    q.consumed.store(q.consumed.load(std::memory_order_relaxed) + n, std::memory_order_release);
    while (n > 0) {
        skip_read_chunks(q);
        std::size_t take = std::min(n, kChunkBytes - q.read_pos);
        q.read_pos += take;
        n -= take;
    }
}

}  // namespace sendq
