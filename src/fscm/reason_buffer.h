// The caller's reason buffer: cleared over its whole length, then given a
// text cut to its size.  A buffer of length 0 is never written.
#pragma once

#include <cstdint>
#include <cstring>

namespace sysmgrcmi::fscm {

inline void clear_reason(char *reason_buf, uint32_t reason_buf_len) {
    if (reason_buf_len > 0) memset(reason_buf, 0, reason_buf_len);
}

// What snprintf "%s" would write, without its format machinery (most of a
// continuing status call's instructions): at most reason_buf_len - 1
// characters of text and a NUL.  text is read no further than that.
inline void copy_reason(char *reason_buf, uint32_t reason_buf_len,
                        const char *text) {
    if (reason_buf_len == 0) return;
    const size_t length = strnlen(text, reason_buf_len - 1);
    memcpy(reason_buf, text, length);
    reason_buf[length] = '\0';
}

}  // namespace sysmgrcmi::fscm
