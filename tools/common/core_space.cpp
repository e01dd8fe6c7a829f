/*
 * Asks the system for file and file-system sizes, and turns a failed call into an empty result.
 */
#include "common/core_space.h"

#include <sys/stat.h>
#include <sys/statvfs.h>

namespace front_end {

std::optional<FileSystemSpace> file_system_space(const std::string &path) {
    struct statvfs st {};
    if (statvfs(path.c_str(), &st) != 0) return std::nullopt;
    // f_blocks and f_bavail count units of f_frsize; f_bsize stands in only when that is zero.
    const uint64_t block = st.f_frsize != 0 ? st.f_frsize : st.f_bsize;
    return FileSystemSpace{uint64_t{st.f_bavail} * block,
                           uint64_t{st.f_blocks} * block};
}

std::optional<uint64_t> file_size(const std::string &path) {
    struct stat st {};
    if (stat(path.c_str(), &st) != 0 || st.st_size < 0) return std::nullopt;
    return static_cast<uint64_t>(st.st_size);
}

uint32_t kib_of(uint64_t bytes) {
    // The remainder is tested instead of adding 1023 first, which could overflow: 1025 bytes give
    // 2.
    const uint64_t kib = bytes / 1024 + (bytes % 1024 != 0 ? 1 : 0);
    return kib > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(kib);
}

}  // namespace front_end
