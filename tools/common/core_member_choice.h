// Which member of a core archive holds the core, as core dump and the core
// reader both choose it: the first regular member of the rank asked for
// (toolbox/core_member.h ranks the names).  Header only: its users link
// libarchive, which the rest of the shared code does not need.
#pragma once

#include <archive_entry.h>

#include "toolbox/core_member.h"

namespace front_end {

enum class MemberChoice {
    kPass,   // no core: another name, or not a regular file
    kLower,  // a core of a lower rank than the one asked for
    kTake,   // the member asked for
};

// Only a regular file: a link or FIFO named like a core holds none.
inline MemberChoice choose_core_member(archive_entry *e, int wanted) {
    const char *name = archive_entry_pathname(e);
    const int rank = name != nullptr ? sysmgrcmi::core_member_rank(name) : 0;
    if (archive_entry_filetype(e) != AE_IFREG ||
        archive_entry_hardlink(e) != nullptr || rank == 0)
        return MemberChoice::kPass;
    return rank < wanted ? MemberChoice::kLower : MemberChoice::kTake;
}

}  // namespace front_end
