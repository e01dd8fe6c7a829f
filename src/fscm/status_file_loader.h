// Loader of the fabric status file into the iteration state.
#pragma once

#include <cstdint>

namespace sysmgrcmi::fscm {

// Reads the fabric status file into num_responses, status_tbl and
// failure_reason_str_tbl, then has sorted_index_tbl built.  Called only while
// status_tbl and failure_reason_str_tbl are both absent.  0 when all tables
// are loaded; on failure a result code, with whatever was already allocated
// left in place for fscm_status_clean.
uint32_t build_status_failure_reason_tables();

}  // namespace sysmgrcmi::fscm
