// The catalogue order's keys of a listed name, read once per reading.
//
// compare_archive_names (toolbox/archive_name.h) finds a name's first '_',
// first '.' and second '_' and reads its id and pid at every comparison; a
// sort of n names does that some 2 n log n times.  A CatalogueKey holds what
// those five keys read of one name that passed the filter's fixed tests
// (which give it a '_' and, in "tar.gz", a '.'), and its NameSpot where the
// name lies, so that a reading sorts on the keys alone:
// compare_catalogue_keys gives the sign compare_archive_names gives, for
// every pair of such names, ties (0) included.
#pragma once

#include <cstdint>

namespace sysmgrcmi::core {

// Where a name of a reading lies, and what its key 4 needs beyond the key.
struct NameSpot {
    uint32_t name;        // offset of the name in the reading's bytes
    uint16_t size;        // of the name, its NUL included
    uint16_t underscore;  // offset of the first '_' in the name
    uint16_t proc;        // offset just past the second '_'
    int16_t length;       // process-name length (negative: '.' first)
};

struct CatalogueKey {
    // Keys 1 to 3 in one word above 8 bits of flags: the id, the length
    // from the first '_' to the first '.', and the process-name length (0
    // for a name without a second '_'), each biased so that unsigned order
    // is their order.
    uint64_t major;
    // Key 4's first 16 bytes (up to the process-name length, or the NUL of
    // a '.' before the second '_'), big-endian, zero-padded.
    uint64_t prefix[2];
    int32_t pid;    // key 5
    uint32_t rank;  // place in the reading, and of its NameSpot

    static constexpr uint64_t kNoSecond = 1;  // no second '_'
    static constexpr uint64_t kLongText = 2;  // key 4 past the prefix
    static constexpr int kFlagBits = 8;
};

// The keys and spot of name, the rank-th name of a reading and at offset in
// its bytes, a name that passed the filter's fixed tests.
void catalogue_key_of(const char *name, uint32_t offset, uint32_t rank,
                      CatalogueKey &key, NameSpot &spot);

// Key 4 past the prefixes, of two names with equal keys so far.
int compare_long_text(const char *text, const NameSpot &a, const NameSpot &b);

// The sign of compare_archive_names on the two names the keys were read
// from, whose spots are spots[key.rank] and bytes lie at text.
inline int compare_catalogue_keys(const char *text, const NameSpot *spots,
                                  const CatalogueKey &a,
                                  const CatalogueKey &b) {
    const uint64_t ma = a.major >> CatalogueKey::kFlagBits;
    const uint64_t mb = b.major >> CatalogueKey::kFlagBits;
    if (ma != mb) return ma < mb ? -1 : 1;
    // Key 3 with a name that has no second '_': equal lengths end it.
    if (((a.major | b.major) & CatalogueKey::kNoSecond) != 0) return 0;
    if (a.prefix[0] != b.prefix[0]) return a.prefix[0] < b.prefix[0] ? -1 : 1;
    if (a.prefix[1] != b.prefix[1]) return a.prefix[1] < b.prefix[1] ? -1 : 1;
    if ((a.major & CatalogueKey::kLongText) != 0)
        if (const int order =
                compare_long_text(text, spots[a.rank], spots[b.rank]))
            return order;
    return (a.pid > b.pid) - (a.pid < b.pid);
}

}  // namespace sysmgrcmi::core
