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

}  // namespace solver_detail
