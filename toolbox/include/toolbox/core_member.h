// Which member of a core archive holds the core: the first regular file
// named core.<digits>, or else the first named core or core.<anything
// else>.  One rule for every reader of the core (the core reader's
// backtrace, swmgmt core dump).
#pragma once

#include <string_view>

namespace sysmgrcmi {

// 2 for a member path whose last name is core.<digits>, 1 for core or
// core.<anything else>, 0 for any other.
int core_member_rank(std::string_view path);

}  // namespace sysmgrcmi
