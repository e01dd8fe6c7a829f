// The test build's allocator: the library's and the simulated platform's
// malloc, calloc, realloc and free are linked through wrappers (ld --wrap)
// that count live blocks and fail as the fault injector says
// (fault_injection.h).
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

}  // namespace testing_support
