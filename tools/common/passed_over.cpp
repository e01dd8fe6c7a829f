/*
 * Tells which archives of a directory listing a core walk did not hand out, and why. A caller
 * marks each answer of the walk with handed_out(); passed_over() then picks the unmarked archives
 * of modules with an entity index, and unlisted() adds the rest, gives each a reason and sorts
 * them. The marks are positions in the listing, so its size and order must not change meanwhile.
 * WalkPromise reaches a like verdict from the module, the name's length and a status errno alone.
 */
#include "common/passed_over.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <string_view>

#include "common/core_walk.h"
#include "sysmgrcmi.h"
#include "sysmgrcmi/platform/platform_manager.h"
#include "toolbox/archive_name.h"

namespace front_end {

namespace {

constexpr uint32_t kLastModule = 255;
// The longest process name the walk can key (the record's, less its NUL).
constexpr size_t kLongestKey = SYSMGRCMI_PROC_NAME_SIZE - 1;

// Modules count from 1 and slots from 0, so module 1 asks for slot 0. Module 0 is refused before
// the subtraction could make it slot -1.
bool has_entity_index(uint32_t handle, uint32_t module) {
    uint32_t entity = 0;
    return module >= 1 && module <= kLastModule &&
           pfm_slot_num_to_entity_index(handle, &entity,
                                        static_cast<int32_t>(module - 1)) >= 0;
}

}  // namespace

WalkCoverage::WalkCoverage(const CoreDirectory &dir)
    : dir_(dir), handed_out_(dir.size()) {}

// Marks every archive that shares the answer's module, process name and pid, so one answer can
// cover several files.
void WalkCoverage::handed_out(const sysmgrcmi_core_entry &e) {
    handed_out(dir_.find(e.mod_num, process_of(e), e.pid));
}

// Each position must be below the listing's size at construction; marking one twice changes
// nothing.
void WalkCoverage::handed_out(std::span<const uint32_t> exact) {
    for (uint32_t i : exact) handed_out_[i] = true;
}

std::vector<size_t> WalkCoverage::passed_over(uint32_t handle) const {
    // Whether each module has an entity index: -1 not asked yet.
    std::array<int8_t, kLastModule + 1> known;
    known.fill(-1);
    std::vector<size_t> out;
    for (size_t i = 0; i < dir_.size(); ++i) {
        const uint32_t module = dir_.archive(i).module;
        // The module's bound is checked before known is indexed, whose last place is 255. An
        // archive already handed out costs no call to the platform manager.
        if (handed_out_[i] || module > kLastModule) continue;
        int8_t &has = known[module];
        if (has < 0) has = has_entity_index(handle, module) ? 1 : 0;
        if (has == 1) out.push_back(i);
    }
    return out;
}

std::vector<WalkCoverage::UnlistedArchive> WalkCoverage::unlisted(
    uint32_t handle) const {
    std::vector<bool> passed(dir_.size(), false);
    for (size_t i : passed_over(handle)) passed[i] = true;
    std::vector<UnlistedArchive> out;
    for (size_t i = 0; i < dir_.size(); ++i) {
        if (handed_out_[i]) continue;
        // passed_over() leaves out an unmarked archive only when its module has no entity index,
        // so that reason stands unless the flag is set.
        Unlisted why = Unlisted::kNoEntityIndex;
        if (passed[i])
            why = dir_.archive(i).process.size() > kLongestKey
                      ? Unlisted::kProcessNameTooLong
                      : Unlisted::kPassedOver;
        out.push_back({i, why});
    }
    // As the walk's keys order: module, process-name length and bytes;
    // then pid and name, a strict order whatever the names.
    std::sort(out.begin(), out.end(),
              [this](const UnlistedArchive &x, const UnlistedArchive &y) {
                  const ListedArchive a = dir_.archive(x.archive),
                                      b = dir_.archive(y.archive);
                  if (a.module != b.module) return a.module < b.module;
                  // Length decides before bytes, so "zz" comes ahead of "abc".
                  if (a.process.size() != b.process.size())
                      return a.process.size() < b.process.size();
                  if (a.process != b.process) return a.process < b.process;
                  if (a.pid != b.pid) return a.pid < b.pid;
                  return a.name < b.name;
              });
    return out;
}

const char *WalkCoverage::word(Unlisted why) {
    switch (why) {
        case Unlisted::kProcessNameTooLong:
            return "process-name-too-long";
        case Unlisted::kPassedOver:
            return "passed-over";
        // Breaking out to the return below the switch leaves no path without a word.
        case Unlisted::kNoEntityIndex:
            break;
    }
    return "no-entity-index";
}

std::string WalkCoverage::sentence(Unlisted why, uint32_t module) {
    switch (why) {
        case Unlisted::kProcessNameTooLong:
            return "its process name holds 100 bytes or more, more than the "
                   "walk's key";
        case Unlisted::kPassedOver:
            return "the walk passed over it (gone, or a link it could not "
                   "follow, when the walk came to it)";
        case Unlisted::kNoEntityIndex:
            break;
    }
    return "module " + std::to_string(module) +
           " has no entity index on this switch";
}

WalkPromise::WalkPromise(uint32_t handle)
    : handle_(handle), known_(kLastModule + 1, -1) {}

WalkPromise::Verdict WalkPromise::of(const ListedArchive &a, int status_errno) {
    if (a.module > kLastModule) return Verdict::kNoEntityIndex;
    int8_t &has = known_[a.module];
    if (has < 0) has = has_entity_index(handle_, a.module) ? 1 : 0;
    if (has == 0) return Verdict::kNoEntityIndex;
    // Tested after the module and before the status, the same precedence as in unlisted(): a
    // 100-byte process name with ENOENT gives kProcessNameTooLong, not kPassedOver. With a shorter
    // name, EACCES gives kUnknown.
    if (a.process.size() > kLongestKey) return Verdict::kProcessNameTooLong;
    if (status_errno == ENOENT || status_errno == ELOOP ||
        status_errno == ENOTDIR)
        return Verdict::kPassedOver;
    return status_errno == 0 ? Verdict::kListed : Verdict::kUnknown;
}

const char *WalkPromise::word(Verdict v) {
    switch (v) {
        case Verdict::kListed:
            return "listed";
        case Verdict::kUnknown:
            return nullptr;
        case Verdict::kProcessNameTooLong:
            return WalkCoverage::word(
                WalkCoverage::Unlisted::kProcessNameTooLong);
        case Verdict::kPassedOver:
            return WalkCoverage::word(WalkCoverage::Unlisted::kPassedOver);
        case Verdict::kNoEntityIndex:
            break;
    }
    return WalkCoverage::word(WalkCoverage::Unlisted::kNoEntityIndex);
}

bool walk_order_before(const ListedArchive &a, const ListedArchive &b) {
    const int place = sysmgrcmi::compare_walk_places(
        a.module, a.process.size(), a.process.data(), b.module,
        b.process.size(), b.process.data());
    if (place != 0) return place < 0;
    // Names are at most 255 bytes (NAME_MAX).
    char x[256], y[256];
    memcpy(x, a.name.data(), a.name.size());
    x[a.name.size()] = '\0';
    memcpy(y, b.name.data(), b.name.size());
    y[b.name.size()] = '\0';
    // The comparison is handed pointers without lengths, hence the copies ended by a NUL.
    const int c = sysmgrcmi::compare_archive_names(x, y);
    // Bytes settle a tie, and equal names give false both ways, as a sort's strict order needs.
    return c != 0 ? c < 0 : a.name < b.name;
}

}  // namespace front_end
