// The fabric-status iteration state: the tables loaded from the fabric status
// file, the sorted index, and the flag that says whether the local switch's
// entry has been handed out.  Process-wide and zero-filled at load; no lock
// (one status walk at a time per process).  Tables are malloc'd by the loader
// and the sort and freed only by fscm_status_clean.
#pragma once

#include <cstddef>
#include <cstdint>

#include "sysmgrcmi/platform/wire.h"

namespace sysmgrcmi::fscm {

struct IterationState {
    uint8_t *status_tbl;              // num_responses records, file order
    uint8_t *failure_reason_str_tbl;  // strings area + zero guard
    uint32_t *sorted_index_tbl;       // status_tbl indexes in WWN order
    uint32_t num_responses;
    uint32_t local_swwn_returned;
    // Strings in failure_reason_str_tbl, counted once when it is loaded
    // (the table does not change until fscm_status_clean).
    uint32_t failure_reason_count;
    // Bytes of the strings area as loaded, before the zero guard: a reason
    // whose NUL does not lie inside them is no reason.
    size_t failure_reason_size;
};

extern constinit IterationState iteration_state;

// Record status_tbl_index of status_tbl; the caller keeps the index below
// num_responses.
inline uint8_t *status_record(uint32_t status_tbl_index) {
    return iteration_state.status_tbl +
           size_t{status_tbl_index} * FSCM_RECORD_SIZE;
}

}  // namespace sysmgrcmi::fscm
