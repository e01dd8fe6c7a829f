// Space in the core directory: an archive's size, and the free and total
// bytes of the file system the directory lies on (statvfs: free as df's
// "Available", what an unprivileged writer may still use).  64-bit
// throughout, whatever the host's word size.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace front_end {

struct FileSystemSpace {
    uint64_t free_bytes = 0;
    uint64_t total_bytes = 0;
};

// The file system holding path; nothing when statvfs fails.
std::optional<FileSystemSpace> file_system_space(const std::string &path);

// The size of the file at path (a link followed, as the archive's time is
// read); nothing when it cannot be stat'ed.
std::optional<uint64_t> file_size(const std::string &path);

// Bytes in KiB, rounded up, at most UINT32_MAX (the MIB's Unsigned32 KiB).
uint32_t kib_of(uint64_t bytes);

}  // namespace front_end
