// The measuring process of the status peak-memory case.
#pragma once

#include <cstdint>

namespace bench {

// Makes the first call of a walk over the fabric status file (n records,
// already written) and prints the peak heap bytes and the peak resident
// growth of the call; the process's exit status.
int status_peak_child(uint32_t n);

}  // namespace bench
