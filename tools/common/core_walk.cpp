/*
 * Turns the library's one-entry lookup into a loop that calls a visitor, and reports how the loop
 * stopped.
 */
#include "common/core_walk.h"

#include <cstring>

namespace front_end {

std::string_view process_of(const sysmgrcmi_core_entry &e) {
    return {e.proc_name, strnlen(e.proc_name, sizeof e.proc_name)};
}

WalkEnd walk_core_entries(
    uint32_t handle, size_t bound,
    const std::function<void(const sysmgrcmi_core_entry &)> &visit) {
    WalkEnd end;
    uint32_t entity = 0, instance = 0;
    std::string name;
    for (;; ++end.answers) {
        // Tested before the call: with bound 3, a fourth entry is still visited, then the walk
        // ends with answers at 4.
        if (end.answers > bound) {
            end.kind = WalkEnd::kEndless;
            return end;
        }
        sysmgrcmi_core_entry e{};
        const uint32_t rc = sysmgrcmi_get_core_entry(
            handle, entity, name.c_str(), instance, SYSMGRCMI_CORE_GETNEXT, &e);
        if (rc == SYSMGRCMI_ERR_NOT_FOUND) return end;
        if (rc != 0) {
            end.kind = WalkEnd::kFailed;
            end.code = rc;
            return end;
        }
        entity = e.entity_index;
        // Copied, because process_of only points into e, which is gone by the next call.
        name.assign(process_of(e));
        instance = e.instance;
        visit(e);
    }
}

}  // namespace front_end
