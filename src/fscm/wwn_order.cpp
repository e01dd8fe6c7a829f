// WWN order, the invalid WWN marker and the sort of sorted_index_tbl.

#include "fscm/wwn_order.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "common/byte_order.h"
#include "common/trace.h"
#include "fscm/status_state.h"
#include "sysmgrcmi.h"

namespace sysmgrcmi::fscm {
namespace {

// Takes the place of an invalid record's WWN (which the file leaves zero; a
// zero WWN handed out would make the caller's next call start a new walk).
constexpr uint8_t kInvalidWwnMarker[kWwnSize] = {0x0F, 0x27, 0, 0, 0, 0, 0, 0};

uint64_t record_wwn(uint32_t status_tbl_index) {
    return wwn_to_host(status_record(status_tbl_index) + kRecordWwnOffset);
}

// Marks the records whose invalid field is 1 with the marker.
uint32_t mark_invalid_records(uint32_t n) {
    uint32_t marked = 0;
    for (uint32_t i = 0; i < n; ++i) {
        uint8_t *record = status_record(i);
        if (load_be32(record, kRecordInvalidOffset) == kInvalidRecord) {
            memcpy(record + kRecordWwnOffset, kInvalidWwnMarker, kWwnSize);
            ++marked;
        }
    }
    return marked;
}

}  // namespace

uint64_t wwn_to_host(const uint8_t *field) {
    return load_be64(field, 0);
}

int wwn_compare_func(const uint64_t &a, const uint64_t &b) {
    for (unsigned shift = 0; shift < 64; shift += 8) {
        unsigned byte_a = (a >> shift) & 0xFFu;
        unsigned byte_b = (b >> shift) & 0xFFu;
        if (byte_a != byte_b) return byte_a < byte_b ? -1 : 1;
    }
    return 0;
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
    memset(index, 0, size_t{n} * sizeof(uint32_t));
    for (uint32_t k = 0; k < n; ++k) index[k] = k;
    uint32_t marked = mark_invalid_records(n);

    // Ascending WWN order, equal WWNs in file order: the permutation of a
    // stable sort, in place and in O(n log n).
    std::sort(index, index + n, [](uint32_t a, uint32_t b) {
        int order = wwn_compare_func(record_wwn(a), record_wwn(b));
        return order != 0 ? order < 0 : a < b;
    });
    s.sorted_index_tbl = index;
    SYSMGRCMI_TRACE("fscm sort: %u records sorted, %u WWNs marked", n, marked);
    return 0;
}

}  // namespace sysmgrcmi::fscm
