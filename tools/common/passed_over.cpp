/*
 * Keeps one flag per archive of the listing, set as the walk's answers are reported, and
 * afterwards lists the unflagged archives whose module has an entity index. The result means
 * something only once the whole walk has been reported.
 */
#include "passed_over.h"

#include <array>
#include <cstring>
#include <string_view>

#include "sysmgrcmi/platform/platform_manager.h"

namespace front_end {

namespace {

constexpr uint32_t kLastModule = 255;

// Modules count from 1 and slots from 0, so module 1 asks for slot 0; the range test comes first
// so that module 0 never wraps around in the subtraction.
bool has_entity_index(uint32_t handle, uint32_t module) {
    uint32_t entity = 0;
    return module >= 1 && module <= kLastModule &&
           pfm_slot_num_to_entity_index(handle, &entity,
                                        static_cast<int32_t>(module - 1)) >= 0;
}

}  // namespace

WalkCoverage::WalkCoverage(const CoreDirectory &dir)
    : dir_(dir), handed_out_(dir.size()) {}

void WalkCoverage::handed_out(const sysmgrcmi_core_entry &e) {
    const std::string_view process(e.proc_name,
                                   strnlen(e.proc_name, sizeof e.proc_name));
    handed_out(dir_.find(e.mod_num, process, e.pid));
}

void WalkCoverage::handed_out(std::span<const uint32_t> exact) {
    for (uint32_t i : exact) handed_out_[i] = true;
}

std::vector<size_t> WalkCoverage::passed_over(uint32_t handle) const {
    // Whether each module has an entity index: -1 not asked yet.
    std::array<int8_t, kLastModule + 1> known;
    // Remembers each module's reply, so the platform manager is asked at most once per module in a
    // call.
    known.fill(-1);
    std::vector<size_t> out;
    for (size_t i = 0; i < dir_.size(); ++i) {
        const uint32_t module = dir_.archive(i).module;
        if (handed_out_[i] || module > kLastModule) continue;
        int8_t &has = known[module];
        if (has < 0) has = has_entity_index(handle, module) ? 1 : 0;
        if (has == 1) out.push_back(i);
    }
    return out;
}

}  // namespace front_end
