// An array that grows a block at a time, for a search's states and what
// they hold.
#pragma once

#include <algorithm>
#include <cstddef>
#include <memory>
#include <vector>

namespace solver_detail {

// Items of `width` elements each, in blocks of kBlock items: growing copies
// nothing and adds one block, so the memory bound can be filled to its end
// rather than to half of it, as doubling would, and no old and new copy
// stand side by side while it grows. Smaller blocks fit a tighter bound.
template <class T, size_t Shift = 14>
struct Blocks {
    static constexpr size_t kShift = Shift, kBlock = size_t(1) << kShift;  // items a block
    size_t width = 1;
    size_t items = 0;
    std::vector<std::unique_ptr<T[]>> blocks;

    T* item(size_t i) { return &blocks[i >> kShift][(i & (kBlock - 1)) * width]; }
    const T* item(size_t i) const { return &blocks[i >> kShift][(i & (kBlock - 1)) * width]; }
    T& operator[](size_t i) { return *item(i); }
    const T& operator[](size_t i) const { return *item(i); }
    size_t size() const { return items; }
    bool full() const { return items == blocks.size() * kBlock; }
    // The blocks more that `more` items need.
    size_t blocks_for(size_t more) const {
        size_t want = (items + more + kBlock - 1) >> kShift;
        return want > blocks.size() ? want - blocks.size() : 0;
    }
    size_t block_bytes() const { return kBlock * width * sizeof(T); }
    size_t bytes() const { return blocks.size() * block_bytes() + blocks.capacity() * sizeof(blocks[0]); }
    void add_block() { blocks.emplace_back(new T[kBlock * width]); }
    // Room must have been made (full() false).
    void push(const T* elements) {
        std::copy(elements, elements + width, item(items));
        ++items;
    }
};

// A heap over blocks, its top the greatest by `<`: the order of
// std::push_heap and std::pop_heap step for step, equal entries included,
// but grown a block at a time.
template <class T, size_t Shift = 14>
struct BlockHeap {
    Blocks<T, Shift> items;

    bool empty() const { return items.size() == 0; }
    size_t size() const { return items.size(); }
    bool full() const { return items.full(); }
    size_t block_bytes() const { return items.block_bytes(); }
    size_t bytes() const { return items.bytes(); }
    void add_block() { items.add_block(); }

    // Room must have been made (full() false).
    void push(const T& value) {
        size_t hole = items.items++;
        sift_up(hole, 0, value);
    }
    T pop() {
        T top = items[0];
        size_t len = --items.items;
        if (len == 0) return top;
        T value = items[len];
        // Down to a leaf along the greater children, then up again.
        size_t hole = 0, child = 0;
        while (child < (len - 1) / 2) {
            child = 2 * (child + 1);
            if (items[child] < items[child - 1]) --child;
            items[hole] = items[child];
            hole = child;
        }
        if ((len & 1) == 0 && child == (len - 2) / 2) {
            child = 2 * (child + 1);
            items[hole] = items[child - 1];
            hole = child - 1;
        }
        sift_up(hole, 0, value);
        return top;
    }

private:
    void sift_up(size_t hole, size_t top, const T& value) {
        size_t parent = (hole - 1) / 2;
        while (hole > top && items[parent] < value) {
            items[hole] = items[parent];
            hole = parent;
            parent = (hole - 1) / 2;
        }
        items[hole] = value;
    }
};

}  // namespace solver_detail
