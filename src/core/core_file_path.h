// The chosen archive's path, shared by the entry lookup and the URI
// resolution: each core call overwrites it.  A path is never cut to fit:
// one that does not fit is no path (a cut one could name another file).
#pragma once

#include <cstddef>

#include "sysmgrcmi.h"

namespace sysmgrcmi::core {

// Longest core directory path the directory lookup hands out (its buffer
// holds SYSMGRCMI_DIR_PATH_SIZE bytes), and the longest name a directory
// entry holds.
inline constexpr size_t kCoreDirMax = SYSMGRCMI_DIR_PATH_SIZE - 1;
inline constexpr size_t kArchiveNameMax = 255;

// Writes "dir/name" into the core path buffer (SYSMGRCMI_CORE_PATH_SIZE
// bytes) and returns it; null, with the buffer untouched, when the whole
// path does not fit.
const char *set_core_file_path(const char *dir, const char *name);

// "dir/name" whole, in a buffer of its own: GETNEXT's status call on an
// archive whose path the shared buffer cannot hold.
class ArchivePath {
public:
    // False when even this buffer cannot hold it (a directory path longer
    // than the lookup gives).
    bool set(const char *dir, const char *name);
    const char *get() const { return path_; }

private:
    char path_[kCoreDirMax + 1 + kArchiveNameMax + 1];
};

}  // namespace sysmgrcmi::core
