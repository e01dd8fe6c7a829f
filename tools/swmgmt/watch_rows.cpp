#include "watch_rows.h"

#include <algorithm>

#include "common/core_walk.h"
#include "common/walk_paths.h"
#include "core_lookup.h"
#include "sysmgrcmi.h"
#include "sysmgrcmi/platform/platform_manager.h"
#include "toolbox/archive_name.h"

namespace swmgmt {

using front_end::process_of;
using front_end::walk_core_entries;
using front_end::WalkEnd;

namespace {

constexpr uint32_t kLastModule = 255;

bool before(const std::string &a, const std::string &b) {
    return sysmgrcmi::compare_archive_names(a.c_str(), b.c_str()) < 0;
}

// The walk's key of name (its module and process name) and the pid its
// record reads; false for a name the walk cannot key.
bool walk_group_of(const std::string &name,
                   std::pair<uint32_t, std::string> &group, int32_t &pid) {
    sysmgrcmi::WalkKey key{};
    sysmgrcmi::RecordFields record{};
    if (!sysmgrcmi::walk_key_of(name.c_str(), 0, key) ||
        !sysmgrcmi::read_record_fields(name.c_str(), record))
        return false;
    group = {key.module, std::string(key.proc, key.length)};
    pid = record.pid;
    return true;
}

}  // namespace

bool walk_rows(uint32_t handle, const std::string &dir, CoreDirectory &listed,
               std::map<std::string, WatchRow> &rows, std::string &error) {
    if (!listed.list(dir, error)) return false;
    // Each archive's row is the answer that alone chose it, as cores gives
    // rows their paths.  Rows handed out before a failure are kept; the end
    // is not told.
    front_end::WalkPaths paths(listed);
    std::vector<std::pair<uint32_t, WatchRow>> chosen;
    (void)walk_core_entries(
        handle, listed.entries() + 1, [&](const sysmgrcmi_core_entry &e) {
            const auto chose =
                paths.choose(e, listed.find(e.mod_num, process_of(e), e.pid));
            if (!chose) return;
            chosen.push_back(
                {chose->archive,
                 {true,
                  {e.mod_num, e.entity_index, std::string(process_of(e)),
                   e.instance, e.pid, e.file_stat_value,
                   listed.path_at(chose->archive)}}});
        });
    for (auto &[archive, row] : chosen)
        if (paths.alone(archive)) rows[row.archive.path] = std::move(row);
    return true;
}

WatchRow row_in(const std::map<std::string, WatchRow> &rows,
                const std::string &dir, const std::string &name) {
    const std::string path = dir + "/" + name;
    if (auto it = rows.find(path); it != rows.end()) return it->second;
    const ArchiveName a = *read_archive_name(name);
    return {false,
            {a.module, std::nullopt, a.process, std::nullopt, a.pid,
             std::nullopt, path}};
}

void WalkPlaces::add(const std::string &name) {
    std::pair<uint32_t, std::string> key;
    int32_t pid = 0;
    if (!walk_group_of(name, key, pid)) return;
    Group &g = groups_[key];
    auto at = std::upper_bound(g.names.begin(), g.names.end(), name, before);
    // Already there (a name told twice): nothing changes.
    for (auto it = at; it != g.names.begin() && !before(*(it - 1), name);)
        if (*--it == name) return;
    g.names.insert(at, name);
    ++g.pids[pid];
}

void WalkPlaces::remove(const std::string &name) {
    std::pair<uint32_t, std::string> key;
    int32_t pid = 0;
    if (!walk_group_of(name, key, pid)) return;
    auto found = groups_.find(key);
    if (found == groups_.end()) return;
    Group &g = found->second;
    auto [low, high] =
        std::equal_range(g.names.begin(), g.names.end(), name, before);
    auto it = std::find(low, high, name);
    if (it == high) return;
    g.names.erase(it);
    if (--g.pids[pid] == 0) g.pids.erase(pid);
    if (g.names.empty()) groups_.erase(found);
}

std::optional<uint32_t> WalkPlaces::place(const std::string &name) const {
    std::pair<uint32_t, std::string> key;
    int32_t pid = 0;
    if (!walk_group_of(name, key, pid)) return std::nullopt;
    auto found = groups_.find(key);
    if (found == groups_.end()) return std::nullopt;
    const Group &g = found->second;
    auto [low, high] =
        std::equal_range(g.names.begin(), g.names.end(), name, before);
    // A tie leaves the order to the library's reading; a twin's pid leaves
    // the row's archive to the lookup by time.
    if (high - low != 1 || *low != name) return std::nullopt;
    if (auto p = g.pids.find(pid); p == g.pids.end() || p->second != 1)
        return std::nullopt;
    return static_cast<uint32_t>(low - g.names.begin()) + 1;
}

std::optional<WatchRow> row_at_place(uint32_t handle, const std::string &dir,
                                     const std::string &name,
                                     const WalkPlaces &places) {
    const std::optional<ArchiveName> a = read_archive_name(name);
    if (!a) return std::nullopt;
    const std::string path = dir + "/" + name;
    // A module without an entity index: the walk hands out none of its
    // archives.
    uint32_t entity = 0;
    if (a->module < 1 || a->module > kLastModule ||
        pfm_slot_num_to_entity_index(handle, &entity,
                                     static_cast<int32_t>(a->module - 1)) < 0)
        return WatchRow{false,
                        {a->module, std::nullopt, a->process, std::nullopt,
                         a->pid, std::nullopt, path}};
    const std::optional<uint32_t> place = places.place(name);
    if (!place) return std::nullopt;
    // GETNEXT from the key before it (the walk compares it exactly) hands
    // out the place-th archive of the process.
    sysmgrcmi_core_entry e{};
    if (sysmgrcmi_get_core_entry(handle, entity, a->process.c_str(), *place - 1,
                                 SYSMGRCMI_CORE_GETNEXT, &e) != 0 ||
        e.entity_index != entity || process_of(e) != a->process ||
        e.mod_num != a->module || e.pid != a->pid || e.instance != *place)
        return std::nullopt;
    return WatchRow{true,
                    {e.mod_num, e.entity_index, a->process, e.instance, e.pid,
                     e.file_stat_value, path}};
}

}  // namespace swmgmt
