// The test build's allocator: the library's and the simulated platform's
// malloc, calloc, realloc and free are linked through wrappers (ld --wrap)
// that count live blocks and can make the N-th allocation fail.
#pragma once

#include <cstddef>

namespace testing_support {

// Blocks allocated through the wrappers and not yet freed.
size_t live_blocks();

// Bytes of those blocks (the allocator's usable sizes), and the highest
// that sum has reached since reset_peak_bytes.
size_t live_bytes();
size_t peak_bytes();
void reset_peak_bytes();

// True when more blocks were live at once than the tracker can keep; its
// counts are then too low.
bool tracking_overflowed();

// The n-th allocation from now fails (n = 1: the next one); 0 disarms.
void fail_allocation_at(size_t n);

// Allocations made since the counter was last reset.
size_t allocations_since_reset();
void reset_allocation_counter();

// True once an armed failure has been delivered.
bool injected_failure_happened();

}  // namespace testing_support
