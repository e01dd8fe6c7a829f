// The whole GETNEXT walk of the core archives, as both front ends take it
// (cores, watch and the subagent's core table):
// from the start key (entity index 0, no process name, instance 0), each
// answer fed back as the next key, until the library answers
// SYSMGRCMI_ERR_NOT_FOUND.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "sysmgrcmi.h"

namespace front_end {

// The record's process name (at most SYSMGRCMI_PROC_NAME_SIZE - 1 bytes,
// its terminating NUL not counted on).
std::string_view process_of(const sysmgrcmi_core_entry &e);

struct WalkEnd {
    enum Kind {
        kDone,     // the walk ended as a walk ends
        kFailed,   // a call failed with code
        kEndless,  // more answers than bound: a walk that does not end
    };
    Kind kind = kDone;
    uint32_t code = 0;
    size_t answers = 0;  // the entries handed out before the end
};

// Calls visit with each entry handed out.  bound: how many answers a whole
// walk can give at most (the directory's names, and one).
WalkEnd walk_core_entries(
    uint32_t handle, size_t bound,
    const std::function<void(const sysmgrcmi_core_entry &)> &visit);

}  // namespace front_end
