// The catalogue order's keys, read once (catalogue_key.h).

#include "core/catalogue_key.h"

#include <cstddef>
#include <cstring>

#include "toolbox/archive_name.h"

namespace sysmgrcmi::core {
namespace {

constexpr size_t kPrefixBytes = 16;

// The first bytes of text, at most 16 and at most limit, stopping at a NUL,
// big-endian and zero-padded in two words: comparing two such pairs
// compares the bytes as memcmp (and strcmp) do.
void prefix_of(const char *text, size_t limit, uint64_t (&prefix)[2]) {
    for (size_t w = 0; w < 2; ++w) {
        uint64_t word = 0;
        for (size_t i = 8 * w; i < 8 * w + 8; ++i) {
            const bool in = i < limit && text[i] != '\0';
            word = word << 8 | (in ? static_cast<unsigned char>(text[i]) : 0u);
            if (!in) limit = i;  // the rest is padding
        }
        prefix[w] = word;
    }
}

// A length of a name (at most 255 bytes either way) biased into 12 bits.
uint64_t biased(ptrdiff_t length) {
    return static_cast<uint64_t>(length + 0x800) & 0xFFF;
}

}  // namespace

void catalogue_key_of(const char *name, uint32_t offset, uint32_t rank,
                      CatalogueKey &key, NameSpot &spot) {
    // U, the first '_'; D, the first '.' of the whole name; V, the first
    // '_' after U.
    const char *u = strchr(name, '_');
    const char *d = strchr(name, '.');
    const char *v = strchr(u + 1, '_');
    const ptrdiff_t span = d - (u + 1);
    const ptrdiff_t length = v != nullptr ? d - (v + 1) : 0;
    const char *id_end = nullptr;
    const auto id = static_cast<uint32_t>(read_archive_id(u + 1, &id_end));
    uint64_t flags = 0;
    if (v == nullptr)
        flags |= CatalogueKey::kNoSecond;
    else if (length < 0 || static_cast<size_t>(length) > kPrefixBytes)
        flags |= CatalogueKey::kLongText;
    key.major = static_cast<uint64_t>(id ^ 0x80000000u) << 32 |
                biased(span) << 20 | biased(length) << 8 | flags;
    key.prefix[0] = key.prefix[1] = 0;
    if (v != nullptr)
        prefix_of(v + 1, length < 0 ? SIZE_MAX : static_cast<size_t>(length),
                  key.prefix);
    key.pid = read_archive_pid(d + 1);
    key.rank = rank;
    spot.name = offset;
    spot.size = static_cast<uint16_t>(strlen(d) + 1 + (d - name));
    spot.underscore = static_cast<uint16_t>(u - name);
    spot.proc = static_cast<uint16_t>(v != nullptr ? v + 1 - name : 0);
    spot.length = static_cast<int16_t>(length);
}

int compare_long_text(const char *text, const NameSpot &a, const NameSpot &b) {
    // Key 4: the process-name bytes before the '.', which hold no NUL; a
    // '.' before the second '_' compares the whole rest, as strncmp does
    // with that length taken as unsigned.  The first 16 bytes are equal.
    const char *pa = text + a.name + a.proc;
    const char *pb = text + b.name + b.proc;
    int order = 0;
    if (a.length < 0) {
        // The rest, unless both ended within the 16 bytes.
        if (strnlen(pa, kPrefixBytes) == kPrefixBytes)
            order = strcmp(pa + kPrefixBytes, pb + kPrefixBytes);
    } else {
        order = memcmp(pa + kPrefixBytes, pb + kPrefixBytes,
                       static_cast<size_t>(a.length) - kPrefixBytes);
    }
    return (order > 0) - (order < 0);
}

}  // namespace sysmgrcmi::core
