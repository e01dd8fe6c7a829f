// A text copied into a fixed buffer as snprintf "%s" would write it, without
// its format machinery (per-call work on the core walk's path).
#pragma once

#include <cstddef>
#include <cstring>

namespace sysmgrcmi {

// At most size - 1 characters of text and a NUL; text is read no further
// than that.  size is at least 1.
inline void copy_cut(char *out, size_t size, const char *text) {
    const size_t length = strnlen(text, size - 1);
    memcpy(out, text, length);
    out[length] = '\0';
}

}  // namespace sysmgrcmi
