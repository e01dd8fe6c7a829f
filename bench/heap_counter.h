// The benchmark binary's heap counter: the library's and the simulated
// platform's malloc, calloc, realloc and free are linked through wrappers
// (ld --wrap) that keep the bytes of the blocks they handed out and not yet
// freed, and the highest that sum has reached.  Sizes are the allocator's
// usable sizes, so a block counts with its rounding.  Blocks that come from
// elsewhere (scandir's entries, which libc allocates) are not counted, and
// freeing them through the wrapper does not change the count.
#pragma once

#include <cstddef>

namespace bench {

size_t heap_live_bytes();
size_t heap_peak_bytes();

// Restarts the peak at the bytes live now.
void heap_reset_peak();

// True when more blocks were live at once than the counter can keep; its
// figures are then too low and must not be reported.
bool heap_counter_overflowed();

}  // namespace bench
