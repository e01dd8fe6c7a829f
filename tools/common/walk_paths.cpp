/*
 * Matches walk answers to archives by position and keeps a count per archive, which choose()
 * raises and alone() reads.
 */
#include "common/walk_paths.h"

namespace front_end {

WalkPaths::WalkPaths(const CoreDirectory &dir)
    : dir_(dir), chosen_(dir.size(), 0) {}

std::optional<WalkPaths::Choice> WalkPaths::choose(
    const sysmgrcmi_core_entry &e, std::span<const uint32_t> exact) {
    const std::optional<size_t> i = dir_.index_of(e, exact);
    if (!i) return std::nullopt;
    const std::optional<CoreDirectory::Status> st = dir_.status_at(*i);
    if (!st || static_cast<uint32_t>(st->time) != e.file_stat_value)
        return std::nullopt;
    uint8_t &n = chosen_[*i];
    // Held at 2: a uint8_t counting on would wrap, and after 257 answers read 1, as if alone.
    if (n < 2) ++n;
    return Choice{static_cast<uint32_t>(*i), *st};
}

bool WalkPaths::alone(uint32_t archive) const {
    return archive < chosen_.size() && chosen_[archive] == 1;
}

}  // namespace front_end
