// WWN order, the invalid WWN marker and the sort of sorted_index_tbl.

#include "fscm/wwn_order.h"

#include <algorithm>
#include <cstdlib>

#include "basic/trace.h"
#include "fscm/status_state.h"
#include "sysmgrcmi.h"
#include "sysmgrcmi/platform/byte_order.h"

namespace sysmgrcmi::fscm {
namespace {

uint64_t record_wwn(uint32_t status_tbl_index) {
    return wwn_to_host(status_record(status_tbl_index) +
                       FSCM_RECORD_WWN_OFFSET);
}

// Bucket bits of the first pass: about 2^8 records a bucket, at most 2^11
// buckets (an 8 KiB count table on the stack); none below 2^9 records.
constexpr unsigned kMaxBucketBits = 11;
constexpr unsigned kRecordsPerBucketBits = 8;

unsigned bucket_bits_for(uint32_t n) {
    unsigned log2_n = 0;
    while (log2_n < 31 && (uint32_t{1} << (log2_n + 1)) <= n) ++log2_n;
    if (log2_n <= kRecordsPerBucketBits) return 0;
    unsigned bits = log2_n - kRecordsPerBucketBits;
    return bits < kMaxBucketBits ? bits : kMaxBucketBits;
}

// The first `bits` bits (at most 16) of a WWN in WWN order: bits 0 to 7 of
// the value, then bits 8 to 15 from the top.  A smaller bucket orders every
// one of its WWNs before every WWN of a larger bucket (wwn_compare_func
// decides on those bytes first); equal buckets leave the order to the rest.
uint32_t order_bucket(uint64_t wwn, unsigned bits) {
    const auto lead =
        static_cast<uint32_t>(((wwn & 0xFF) << 8) | ((wwn >> 8) & 0xFF));
    return lead >> (16 - bits);
}

// Marks the records whose invalid field is 1 with the marker and counts the
// records of each bucket, after the marking, in counts[0 .. 2^bits - 1].
uint32_t mark_invalid_records(uint32_t n, unsigned bits, uint32_t *counts) {
    uint32_t marked = 0;
    for (uint32_t i = 0; i < n; ++i) {
        uint8_t *record = status_record(i);
        if (load_be32(record, FSCM_RECORD_INVALID_OFFSET) ==
            FSCM_RECORD_INVALID) {
            // The marker takes the place of the WWN (which the file
            // leaves zero; a zero WWN handed out would make the caller's
            // next call start a new walk).
            store_be64(record, FSCM_RECORD_WWN_OFFSET, SYSMGRCMI_INVALID_WWN);
            ++marked;
        }
        if (bits != 0) ++counts[order_bucket(record_wwn(i), bits)];
    }
    return marked;
}

// Ascending WWN order, equal WWNs by status_tbl index: the permutation of a
// stable sort.  A function object, so that the sort inlines it.
struct OrdersBefore {
    bool operator()(uint32_t a, uint32_t b) const {
        int order = wwn_compare_func(record_wwn(a), record_wwn(b));
        return order != 0 ? order < 0 : a < b;
    }
};

// Fills index with 0 .. n - 1 in WWN order.  Without buckets: sorted in
// place.  With them: the indexes are first dealt out to their buckets in
// file order (one pass over status_tbl in file order), and then each bucket
// is sorted in place.  A bucket's records are few enough to stay in the
// cache while it is sorted, where one sort over all of status_tbl would
// miss the cache on nearly every comparison.
void sort_index(uint32_t *index, uint32_t n, unsigned bits, uint32_t *counts) {
    if (bits == 0) {
        for (uint32_t k = 0; k < n; ++k) index[k] = k;
        std::sort(index, index + n, OrdersBefore{});
        return;
    }
    const uint32_t buckets = uint32_t{1} << bits;
    uint32_t next = 0;  // counts[] becomes each bucket's next free slot
    for (uint32_t d = 0; d < buckets; ++d) {
        const uint32_t count = counts[d];
        counts[d] = next;
        next += count;
    }
    for (uint32_t i = 0; i < n; ++i)
        index[counts[order_bucket(record_wwn(i), bits)]++] = i;
    // Now counts[d] is the end of bucket d and the start of bucket d + 1.
    uint32_t begin = 0;
    for (uint32_t d = 0; d < buckets; ++d) {
        const uint32_t end = counts[d];
        if (end - begin > 1)
            std::sort(index + begin, index + end, OrdersBefore{});
        begin = end;
    }
}

}  // namespace

uint64_t wwn_to_host(const uint8_t *field) {
    return load_be64(field, 0);
}

// Byte by byte from the least significant byte is the numeric order of the
// byte-reversed values; the reversal works on the values, not on memory, so
// it is the same on every host.
int wwn_compare_func(const uint64_t &a, const uint64_t &b) {
    const uint64_t ra = __builtin_bswap64(a);
    const uint64_t rb = __builtin_bswap64(b);
    return (ra > rb) - (ra < rb);
}

uint32_t sort_status_failure_reason_tables() {
    IterationState &s = iteration_state;
    const uint32_t n = s.num_responses;
    // n * 44 fits 32 bits (the loader refuses larger counts), so n * 4 fits
    // size_t on every host.
    auto *index = static_cast<uint32_t *>(malloc(size_t{n} * sizeof(uint32_t)));
    if (index == nullptr) {
        SYSMGRCMI_TRACE("fscm sort: sorted index of %u records not allocated",
                        n);
        return SYSMGRCMI_ERR_NO_MEMORY;
    }
    const unsigned bits = bucket_bits_for(n);
    uint32_t counts[uint32_t{1} << kMaxBucketBits] = {};
    uint32_t marked = mark_invalid_records(n, bits, counts);
    sort_index(index, n, bits, counts);
    s.sorted_index_tbl = index;
    SYSMGRCMI_TRACE(
        "fscm sort: %u records sorted in %u buckets, %u WWNs marked", n,
        1u << bits, marked);
    return 0;
}

}  // namespace sysmgrcmi::fscm
