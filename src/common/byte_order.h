// Big-endian fixed-width coding at explicit offsets.  Every integer of a
// message, a file or a table goes through these; no buffer is ever cast to
// a struct.
#pragma once

#include <cstddef>
#include <cstdint>

namespace sysmgrcmi {

inline uint32_t load_be32(const void *base, size_t offset) {
    const auto *p = static_cast<const uint8_t *>(base) + offset;
    return (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) |
           (uint32_t{p[2]} << 8) | uint32_t{p[3]};
}

inline uint64_t load_be64(const void *base, size_t offset) {
    return (uint64_t{load_be32(base, offset)} << 32) |
           load_be32(base, offset + 4);
}

inline void store_be32(void *base, size_t offset, uint32_t value) {
    auto *p = static_cast<uint8_t *>(base) + offset;
    p[0] = static_cast<uint8_t>(value >> 24);
    p[1] = static_cast<uint8_t>(value >> 16);
    p[2] = static_cast<uint8_t>(value >> 8);
    p[3] = static_cast<uint8_t>(value);
}

inline void store_be64(void *base, size_t offset, uint64_t value) {
    store_be32(base, offset, static_cast<uint32_t>(value >> 32));
    store_be32(base, offset + 4, static_cast<uint32_t>(value));
}

}  // namespace sysmgrcmi
