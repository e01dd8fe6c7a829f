/* Big-endian fixed-width coding at explicit offsets.  Every integer of a
 * system-manager message, a strings table, the URI parser's buffer and the
 * fabric status file goes through these, in the library and in any
 * platform; no buffer is ever cast to a struct.  C99 and C++. */
#ifndef SYSMGRCMI_PLATFORM_BYTE_ORDER_H
#define SYSMGRCMI_PLATFORM_BYTE_ORDER_H

#include <stddef.h>
#include <stdint.h>

static inline uint32_t sysmgrcmi_load_be32(const void *base, size_t offset) {
    const uint8_t *p = (const uint8_t *)base + offset;
    return ((uint32_t)p[0] << 24) | ((uint32_t)p[1] << 16) |
           ((uint32_t)p[2] << 8) | (uint32_t)p[3];
}

static inline uint64_t sysmgrcmi_load_be64(const void *base, size_t offset) {
    return ((uint64_t)sysmgrcmi_load_be32(base, offset) << 32) |
           sysmgrcmi_load_be32(base, offset + 4);
}

static inline void sysmgrcmi_store_be32(void *base, size_t offset,
                                        uint32_t value) {
    uint8_t *p = (uint8_t *)base + offset;
    p[0] = (uint8_t)(value >> 24);
    p[1] = (uint8_t)(value >> 16);
    p[2] = (uint8_t)(value >> 8);
    p[3] = (uint8_t)value;
}

static inline void sysmgrcmi_store_be64(void *base, size_t offset,
                                        uint64_t value) {
    sysmgrcmi_store_be32(base, offset, (uint32_t)(value >> 32));
    sysmgrcmi_store_be32(base, offset + 4, (uint32_t)value);
}

#ifdef __cplusplus
/* The same helpers under the C++ code's own names. */
namespace sysmgrcmi {
inline uint32_t load_be32(const void *base, size_t offset) {
    return sysmgrcmi_load_be32(base, offset);
}
inline uint64_t load_be64(const void *base, size_t offset) {
    return sysmgrcmi_load_be64(base, offset);
}
inline void store_be32(void *base, size_t offset, uint32_t value) {
    sysmgrcmi_store_be32(base, offset, value);
}
inline void store_be64(void *base, size_t offset, uint64_t value) {
    sysmgrcmi_store_be64(base, offset, value);
}
}  // namespace sysmgrcmi
#endif

#endif
