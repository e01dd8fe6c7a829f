// The test build's allocator: the library's and the simulated platform's
// malloc, calloc, realloc and free are linked through wrappers (ld --wrap)
// that count live blocks and can make the N-th allocation fail.
#pragma once

#include <cstddef>

namespace testing_support {

// Blocks allocated through the wrappers and not yet freed.
size_t live_blocks();

// The n-th allocation from now fails (n = 1: the next one); 0 disarms.
void fail_allocation_at(size_t n);

// Allocations made since the counter was last reset.
size_t allocations_since_reset();
void reset_allocation_counter();

// True once an armed failure has been delivered.
bool injected_failure_happened();

}  // namespace testing_support
