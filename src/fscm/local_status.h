// The local switch's entry of the status walk, from the local status file
// /tmp/cfg_status.log_<vdc>.
#pragma once

#include <cstdint>

#include "sysmgrcmi.h"

namespace sysmgrcmi::fscm {

// Composes the local status file's path for vdc_id into a process-wide
// buffer and returns it; valid until the next call.
const char *get_local_status_file_path(uint16_t vdc_id);

// Fills entry with the local switch's entry handed out at walk position
// `position` (its sort_tbl_index becomes position - 1).  0 with a complete
// entry, the local copy's outcome in syserr; SYSMGRCMI_ERR_FILE_ABSENT when
// there is no local status (then only swwn, reason_code and the cleared
// reason buffer are written).
uint32_t fill_local_switch_status_entry(fscm_status_entry *entry,
                                        char *reason_buf,
                                        uint32_t reason_buf_len,
                                        uint64_t local_swwn, int32_t position);

}  // namespace sysmgrcmi::fscm
