// Which archive of the listing each answer of a whole GETNEXT walk is, so
// that a row's path is its own archive's or none, never another's: the
// archive CoreDirectory::index_of chooses for the answer, kept only when
// that archive's own time (its status now, its low 32 bits) is still the
// record's, and only when no other answer of the same walk chose it too.
// A name only the walk reads (pid "300x", 300 to the library) can share its
// module, process name and pid with the archive the exact lookup reads, and
// its time too; then neither row has a path.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "common/core_directory.h"
#include "sysmgrcmi.h"

namespace front_end {

class WalkPaths {
public:
    // dir outlives the choice.
    explicit WalkPaths(const CoreDirectory &dir);

    struct Choice {
        uint32_t archive;  // its position among dir's archives
        CoreDirectory::Status status;
    };
    // One answer of the walk (exact: dir.find() of its module, process
    // name and pid): the archive it chose, and that archive's status.
    std::optional<Choice> choose(const sysmgrcmi_core_entry &e,
                                 std::span<const uint32_t> exact);
    // Once every answer was given: whether archive was chosen by one alone.
    bool alone(uint32_t archive) const;

private:
    const CoreDirectory &dir_;
    std::vector<uint8_t> chosen_;  // by how many answers, at most 2
};

}  // namespace front_end
