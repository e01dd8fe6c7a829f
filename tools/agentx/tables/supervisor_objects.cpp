/*
 * Answers reads straight from system manager calls, keeping nothing between them but the handle.
 * The scalar picks its call by what_; the directory table holds no list, so exact() and after()
 * both probe row_at(), where a null path means no row.
 */
#include "tables/supervisor_objects.h"

#include <cstring>

#include "plumbing/columns.h"
#include "sysmgrcmi.h"

namespace agentx {

Value supervisor_state_value(uint32_t state) {
    return Value::integer32(static_cast<int32_t>(state));
}

bool SupervisorScalar::value(Value *value) {
    if (what_ == kState) {
        uint32_t state = 0;
        if (sysmgrcmi_supstate_get(handle_, &state) != SYSMGRCMI_SUCCESS)
            return false;
        *value = supervisor_state_value(state);
        return true;
    }
    uint32_t out1 = 0, out2 = 0;
    if (sysmgrcmi_redundancy_mode_get(handle_, &out1, &out2) !=
        SYSMGRCMI_SUCCESS)
        return false;
    *value = what_ == kRedundancyMode ? Value::unsigned32(out1)
                                      : supervisor_state_value(out2);
    return true;
}

bool DirectorySource::row_at(uint32_t dir_index, Row *row) {
    const char *path = sysmgrcmi_dir_get(handle_, dir_index, 0);
    if (path == nullptr) return false;
    row->index = {dir_index};
    row->cells = cells_of<DirColumn>(
        {{DirColumn::kPath,
          Value::octets(
              std::string(path, strnlen(path, SYSMGRCMI_DIR_PATH_SIZE)))}});
    return true;
}

bool DirectorySource::exact(const oid *index, size_t len, Row *row) {
    // The range test comes before the narrowing cast, which could otherwise turn a large
    // sub-identifier into a valid index.
    return len == 1 && index[0] <= kLastIndex &&
           row_at(static_cast<uint32_t>(index[0]), row);
}

bool DirectorySource::after(const oid *index, size_t len, Row *row) {
    // Only the first sub-identifier counts: after {5} or {5, 1} the search starts at 6, after an
    // empty index at 0. Indexes without a path are skipped.
    oid from = 0;
    if (len > 0) {
        if (index[0] >= kLastIndex) return false;
        from = index[0] + 1;
    }
    for (oid i = from; i <= kLastIndex; ++i)
        if (row_at(static_cast<uint32_t>(i), row)) return true;
    return false;
}

}  // namespace agentx
