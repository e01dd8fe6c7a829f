// WWN order of the status walk and the sorted index of status_tbl.  The sort
// and the iterator both compare through wwn_compare_func, so the local switch
// is placed among the records by the same order they were sorted in.
#pragma once

#include <cstdint>

namespace sysmgrcmi::fscm {

// The 8 bytes of a WWN field as a 64-bit value, big-endian.
uint64_t wwn_to_host(const uint8_t *field);

// -1, 0 or 1 as a orders before, with or after b: bytes compared from the
// least significant one up (the numeric order of the byte-reversed values).
int wwn_compare_func(const uint64_t &a, const uint64_t &b);

// Builds sorted_index_tbl over the loaded status_tbl after marking the
// invalid records; 0 or SYSMGRCMI_ERR_NO_MEMORY.
uint32_t sort_status_failure_reason_tables();

}  // namespace sysmgrcmi::fscm
