#include "alloc_tracker.h"

#include "fault_injection.h"

#include <malloc.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>

extern "C" {
void *__real_malloc(size_t size);
void *__real_calloc(size_t count, size_t size);
void *__real_realloc(void *block, size_t size);
void __real_free(void *block);
}

namespace {

// Live blocks, with their usable sizes, in an open-addressing table with
// linear probing and backward-shift deletion, in static storage so that the
// wrappers never allocate.
struct Slot {
    void *block;
    size_t size;
};
constexpr size_t kSlots = size_t{1} << 16;
constexpr size_t kMask = kSlots - 1;
constinit Slot slots[kSlots]{};
constinit size_t live{};
constinit size_t live_bytes_now{};
constinit size_t peak_bytes_seen{};
constinit bool overflowed{};

size_t home_of(const void *p) {
    auto v = reinterpret_cast<uintptr_t>(p);
    v ^= v >> 17;
    v *= 0x9E3779B1u;
    return (v ^ (v >> 13)) & kMask;
}

void track(void *p) {
    if (p == nullptr) return;
    if (live >= kSlots - 1) {
        overflowed = true;
        return;
    }
    size_t i = home_of(p);
    while (slots[i].block != nullptr) i = (i + 1) & kMask;
    const size_t size = malloc_usable_size(p);
    slots[i] = {p, size};
    ++live;
    live_bytes_now += size;
    if (live_bytes_now > peak_bytes_seen) peak_bytes_seen = live_bytes_now;
}

void untrack(void *p) {
    if (p == nullptr) return;
    size_t i = home_of(p);
    while (slots[i].block != p) {
        if (slots[i].block == nullptr) return;  // not ours: allocated elsewhere
        i = (i + 1) & kMask;
    }
    live_bytes_now -= slots[i].size;
    slots[i] = {};
    --live;
    // Shift later members of the probe run back into the hole.
    for (size_t j = (i + 1) & kMask; slots[j].block != nullptr;
         j = (j + 1) & kMask) {
        size_t home = home_of(slots[j].block);
        bool movable =
            i <= j ? (home <= i || home > j) : (home <= i && home > j);
        if (movable) {
            slots[i] = slots[j];
            slots[j] = {};
            i = j;
        }
    }
}

// In a binary that replaces the whole process's allocator
// (failing_malloc.cpp), that allocator consults the injector, beneath
// these wrappers; asking here too would count each allocation twice.
bool should_fail() {
    if (testing_support::faults::process_allocator_replaced()) return false;
    const testing_support::faults::Fault *fault = nullptr;
    if (!testing_support::faults::should_fail(
            testing_support::faults::Op::allocation, &fault))
        return false;
    errno = ENOMEM;
    return true;
}

}  // namespace

extern "C" void *__wrap_malloc(size_t size) {
    if (should_fail()) return nullptr;
    void *p = __real_malloc(size);
    track(p);
    return p;
}

extern "C" void *__wrap_calloc(size_t count, size_t size) {
    if (should_fail()) return nullptr;
    void *p = __real_calloc(count, size);
    track(p);
    return p;
}

extern "C" void *__wrap_realloc(void *block, size_t size) {
    if (should_fail()) return nullptr;
    void *p = __real_realloc(block, size);
    // A null result frees the block only when size was 0.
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

namespace testing_support {

size_t live_blocks() {
    return live;
}
size_t live_bytes() {
    return live_bytes_now;
}
size_t peak_bytes() {
    return peak_bytes_seen;
}
void reset_peak_bytes() {
    peak_bytes_seen = live_bytes_now;
}
bool tracking_overflowed() {
    return overflowed;
}

}  // namespace testing_support
