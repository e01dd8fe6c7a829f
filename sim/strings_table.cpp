// The strings table service, in the layout documented in sysmgrsim.h.

#include <cstring>

#include "sysmgrcmi/platform/byte_order.h"
#include "sysmgrcmi/platform/strings_table.h"
#include "sysmgrsim.h"

using sysmgrcmi::load_be32;
using sysmgrcmi::store_be32;

namespace {

constexpr size_t kSizeOffset = 4;
constexpr size_t kSlotsOffset = 8;
constexpr size_t kCountOffset = 12;
constexpr uint32_t kUnusedSlot = 0xFFFFFFFFu;

const uint8_t *bytes_of(const void *tbl) {
    return static_cast<const uint8_t *>(tbl);
}

uint64_t offset_word_at(uint64_t slot) {
    return SYSMGR_STRINGS_HEADER + 4 * slot;
}

// An entry: its text's length + 1 as a word (never 0), the text, a NUL.
constexpr uint64_t kEntryOverhead = 4 + 1;

// Walks the table in order and returns how many leading entries are
// well-formed.  Every read is in order and stops at the first zero word or
// NUL, so a table followed by SYSMGR_STRINGS_GUARD zero bytes is never read
// past them; an entry whose text the guard cuts short is not well-formed.
uint32_t validated_count(const void *tbl) {
    const uint8_t *b = bytes_of(tbl);
    if (load_be32(b, 0) != SYSMGR_STRINGS_TAG) return 0;
    uint32_t slots = load_be32(b, kSlotsOffset);
    uint32_t count = load_be32(b, kCountOffset);
    if (count > slots) return 0;
    for (uint64_t k = 0; k < slots; ++k)
        if (load_be32(b, offset_word_at(k)) == 0) return 0;

    uint64_t entry = offset_word_at(slots);
    for (uint32_t k = 0; k < count; ++k) {
        if (load_be32(b, offset_word_at(k)) != entry) return k;
        uint32_t length_word = load_be32(b, entry);
        if (length_word == 0) return k;
        if (strlen(reinterpret_cast<const char *>(b + entry + 4)) !=
            length_word - 1)
            return k;
        entry += kEntryOverhead + (length_word - 1);
    }
    return count;
}

// End of the last stored entry, where the next one goes.
uint64_t entries_end(const uint8_t *b, uint32_t slots, uint32_t count) {
    if (count == 0) return offset_word_at(slots);
    uint32_t last = load_be32(b, offset_word_at(count - 1));
    return last + kEntryOverhead + (load_be32(b, last) - 1);
}

}  // namespace

extern "C" uint32_t sysmgr_strings_init(void *tbl, uint32_t num_strings,
                                        uint32_t size) {
    if (tbl == nullptr || size < offset_word_at(num_strings))
        return SIM_ERR_STRINGS_NO_ROOM;
    auto *b = static_cast<uint8_t *>(tbl);
    store_be32(b, 0, SYSMGR_STRINGS_TAG);
    store_be32(b, kSizeOffset, size);
    store_be32(b, kSlotsOffset, num_strings);
    store_be32(b, kCountOffset, 0);
    for (uint64_t k = 0; k < num_strings; ++k)
        store_be32(b, offset_word_at(k), kUnusedSlot);
    return 0;
}

extern "C" uint32_t sysmgr_strings_num_strings_get(const void *tbl) {
    return tbl == nullptr ? 0 : validated_count(tbl);
}

extern "C" const char *sysmgr_strings_get(const void *tbl, uint32_t index) {
    // Callers ask only below the validated count; anything else gets "".
    if (tbl == nullptr) return "";
    const uint8_t *b = bytes_of(tbl);
    if (load_be32(b, 0) != SYSMGR_STRINGS_TAG ||
        index >= load_be32(b, kCountOffset) ||
        index >= load_be32(b, kSlotsOffset))
        return "";
    return reinterpret_cast<const char *>(
        b + load_be32(b, offset_word_at(index)) + 4);
}

extern "C" uint32_t sysmgr_strings_size(const char *const *strings,
                                        uint32_t n) {
    uint64_t size = offset_word_at(n);
    for (uint32_t k = 0; k < n; ++k)
        size += kEntryOverhead + strlen(strings[k]);
    return size > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(size);
}

extern "C" uint32_t sysmgr_strings_add(void *tbl, const char *text) {
    return sysmgr_strings_add_n(tbl, text, strlen(text));
}

extern "C" uint32_t sysmgr_strings_add_n(void *tbl, const char *text,
                                         size_t length) {
    if (tbl == nullptr) return SIM_ERR_STRINGS_BAD_TABLE;
    auto *b = static_cast<uint8_t *>(tbl);
    if (load_be32(b, 0) != SYSMGR_STRINGS_TAG) return SIM_ERR_STRINGS_BAD_TABLE;
    uint32_t size = load_be32(b, kSizeOffset);
    uint32_t slots = load_be32(b, kSlotsOffset);
    uint32_t count = load_be32(b, kCountOffset);
    if (count >= slots) return SIM_ERR_STRINGS_NO_ROOM;
    uint64_t entry = entries_end(b, slots, count);
    if (length >= UINT32_MAX || entry + kEntryOverhead + length > size)
        return SIM_ERR_STRINGS_NO_ROOM;
    store_be32(b, entry, static_cast<uint32_t>(length + 1));
    memcpy(b + entry + 4, text, length);
    b[entry + 4 + length] = '\0';
    store_be32(b, offset_word_at(count), static_cast<uint32_t>(entry));
    store_be32(b, kCountOffset, count + 1);
    return 0;
}

extern "C" uint32_t sysmgr_strings_build(void *tbl, uint32_t size,
                                         const char *const *strings,
                                         uint32_t n) {
    uint32_t result = sysmgr_strings_init(tbl, n, size);
    for (uint32_t k = 0; result == 0 && k < n; ++k)
        result = sysmgr_strings_add(tbl, strings[k]);
    return result;
}
