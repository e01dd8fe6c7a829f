/*
 * Each wrapped allocation calls the real allocator first and then enters the block in a fixed hash
 * table, from which a later free or realloc takes it out. The live and peak sums are updated along
 * with the table. All of this is plain shared state without a lock, so calls must not overlap
 * between threads.
 */
#include "heap_counter.h"

#include <malloc.h>

#include <cstdint>
#include <cstdlib>

extern "C" {
void *__real_malloc(size_t size);
void *__real_calloc(size_t count, size_t size);
void *__real_realloc(void *block, size_t size);
void __real_free(void *block);
}

namespace {

// Blocks handed out by the wrappers, with their sizes, in an open-addressing
// table with linear probing and backward-shift deletion; static, so that
// counting never allocates.
struct Slot {
    void *block;
    size_t size;
};
constexpr size_t kSlots = size_t{1} << 16;
constexpr size_t kMask = kSlots - 1;
constinit Slot slots[kSlots]{};
constinit size_t used{};
constinit size_t live_bytes{};
constinit size_t peak_bytes{};
constinit bool overflowed{};

size_t home_of(const void *p) {
    auto v = reinterpret_cast<uintptr_t>(p);
    v ^= v >> 17;
    v *= 0x9E3779B1u;
    return (v ^ (v >> 13)) & kMask;
}

void track(void *p) {
    if (p == nullptr) return;
    // At most 65535 of the 65536 slots fill, because probing for an absent block ends only at an
    // empty slot.
    if (used >= kSlots - 1) {
        overflowed = true;
        return;
    }
    size_t i = home_of(p);
    while (slots[i].block != nullptr) i = (i + 1) & kMask;
    const size_t size = malloc_usable_size(p);
    slots[i] = {p, size};
    ++used;
    live_bytes += size;
    if (live_bytes > peak_bytes) peak_bytes = live_bytes;
}

void untrack(void *p) {
    if (p == nullptr) return;
    size_t i = home_of(p);
    while (slots[i].block != p) {
        if (slots[i].block == nullptr) return;  // not handed out by us
        i = (i + 1) & kMask;
    }
    live_bytes -= slots[i].size;
    slots[i] = {};
    --used;
    // Closes the hole at i, since a lookup would stop there and miss blocks further along the run.
    for (size_t j = (i + 1) & kMask; slots[j].block != nullptr;
         j = (j + 1) & kMask) {
        size_t home = home_of(slots[j].block);
        // A block may move back only if its home is not cyclically within (i, j]. With i = 65535
        // and j = 0, home 65535 moves and home 0 stays.
        bool movable =
            i <= j ? (home <= i || home > j) : (home <= i && home > j);
        if (movable) {
            slots[i] = slots[j];
            slots[j] = {};
            i = j;
        }
    }
}

}  // namespace

extern "C" void *__wrap_malloc(size_t size) {
    void *p = __real_malloc(size);
    track(p);
    return p;
}

extern "C" void *__wrap_calloc(size_t count, size_t size) {
    void *p = __real_calloc(count, size);
    track(p);
    return p;
}

extern "C" void *__wrap_realloc(void *block, size_t size) {
    void *p = __real_realloc(block, size);
    // A failed realloc leaves the old block allocated, so its entry stays.
    if (p != nullptr || size == 0) {
        untrack(block);
        track(p);
    }
    return p;
}

extern "C" void __wrap_free(void *block) {
    untrack(block);
    __real_free(block);
}

namespace bench {

size_t heap_live_bytes() {
    return live_bytes;
}
size_t heap_peak_bytes() {
    return peak_bytes;
}
void heap_reset_peak() {
    peak_bytes = live_bytes;
}
bool heap_counter_overflowed() {
    return overflowed;
}

}  // namespace bench
