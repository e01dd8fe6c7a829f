// The caller's reason buffer: cleared over its whole length, then given a
// text cut to its size.  A buffer of length 0 is never written.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstring>

namespace sysmgrcmi::fscm {

inline void clear_reason(char *reason_buf, uint32_t reason_buf_len) {
    if (reason_buf_len > 0) memset(reason_buf, 0, reason_buf_len);
}

inline void copy_reason(char *reason_buf, uint32_t reason_buf_len,
                        const char *text) {
    if (reason_buf_len > 0) snprintf(reason_buf, reason_buf_len, "%s", text);
}

}  // namespace sysmgrcmi::fscm
