// sysmgrcmi_get_core_entry: GET over the core directory's archives in
// catalogue order, GETNEXT in the walk's own order (core_walk.h).
//
// A GET passes through: this file (the arguments, the core directory, the
// entity index's slot, the patterns) -> call_listing.cpp (the call's view:
// the kept listing of kept_listing.cpp, else scandir with filename_select
// and filename_compare_func of archive_names.cpp) -> listing_view.cpp (the
// instance-th name the patterns select) -> core_file_path.cpp ->
// fileutil_stat_get -> read_record_fields (toolbox/archive_name.h) -> the
// caller's record.  A GETNEXT takes the view's walk keys and core_walk.cpp
// in place of the instance-th name.

#include <algorithm>
#include <cstddef>
#include <cstdio>
#include <cstring>

#include "core/archive_names.h"
#include "core/call_listing.h"
#include "core/core_file_path.h"
#include "core/core_state.h"
#include "core/core_walk.h"
#include "sysmgrcmi.h"
#include "sysmgrcmi/platform/file_util.h"
#include "sysmgrcmi/platform/platform_manager.h"
#include "sysmgrcmi/platform/wire.h"
#include "toolbox/archive_name.h"

namespace sysmgrcmi::core {
namespace {

// What the archive's name yields for the caller's record.
struct ParsedArchive {
    uint32_t entity_index;
    uint32_t module_number;
    int32_t pid;
};

// Parses the archive name at the end of path into core_proc_name and the
// returned fields; false when the name does not follow the grammar or its
// module has no entity index.
bool parse_archive_name(uint32_t handle, const char *path, ParsedArchive &out) {
    const char *slash = strrchr(path, '/');
    RecordFields fields;
    if (!read_record_fields(slash != nullptr ? slash + 1 : path, fields))
        return false;
    const int32_t slot = static_cast<int32_t>(fields.module) - 1;
    uint32_t entity_index = 0;
    if (pfm_slot_num_to_entity_index(handle, &entity_index, slot) < 0)
        return false;
    char *proc_name = core_state.core_proc_name;
    const size_t length =
        std::min(fields.process_length, sizeof core_state.core_proc_name - 1);
    memcpy(proc_name, fields.process, length);
    proc_name[length] = '\0';
    out = {entity_index, fields.module, fields.pid};
    return true;
}

// Lists the core directory (or reuses a listing, kept_listing.h) and
// writes the chosen archive's path, for GET (the instance-th archive the
// filter accepts) or GETNEXT (the first after the key).  A listing of this
// call alone is released before the caller goes on.
uint32_t choose_archive(uint32_t handle, const char *dir, int32_t mode,
                        bool converted, uint32_t slot, const char *proc_name,
                        uint32_t instance, const char *&path) {
    CallListing call;
    ListingView view;
    if (mode == SYSMGRCMI_CORE_GET) {
        if (!converted) return SYSMGRCMI_ERR_NOT_FOUND;
        set_filename_pattern(proc_name);
        set_filename_id_prefix_module(slot + 1);
        if (const uint32_t result =
                call.prepare(dir, CallOrder::kCatalogue, view))
            return result;
        const char *chosen = view.nth_selected(instance);
        if (chosen == nullptr) return SYSMGRCMI_ERR_NOT_FOUND;
        path = set_core_file_path(dir, chosen);
        return 0;
    }
    const uint32_t key_module = converted ? slot + 1 : 0;
    set_filename_pattern(kGetNextPattern);
    set_filename_id_prefix(kGetNextPattern);
    if (const uint32_t result =
            call.prepare(dir, CallOrder::kWalk, view, key_module))
        return result;
    if (view.getnext_listed() == 0) return SYSMGRCMI_ERR_NOT_FOUND;
    const size_t at = walk_find_next(handle, view.walk(), view.walk_count(),
                                     key_module, proc_name, instance);
    if (at == view.walk_count()) return SYSMGRCMI_ERR_NOT_FOUND;
    path = set_core_file_path(dir, view.walk()[at].name);
    return 0;
}

}  // namespace
}  // namespace sysmgrcmi::core

using namespace sysmgrcmi;
using namespace sysmgrcmi::core;

extern "C" SYSMGRCMI_EXPORT uint32_t sysmgrcmi_get_core_entry(
    uint32_t handle, uint32_t entity_index, const char *proc_name,
    uint32_t instance, int32_t mode, sysmgrcmi_core_entry *entry) {
    if (mode != SYSMGRCMI_CORE_GET && mode != SYSMGRCMI_CORE_GETNEXT)
        return SYSMGRCMI_ERR_INVALID_ARG;
    if (entry == nullptr) return SYSMGRCMI_ERR_INVALID_ARG;
    if (mode == SYSMGRCMI_CORE_GET && instance == 0)
        return SYSMGRCMI_ERR_INVALID_ARG;
    if (proc_name == nullptr) return SYSMGRCMI_ERR_INVALID_ARG;

    const char *dir = sysmgrcmi_dir_get(handle, SYSMGR_DIR_CORE, 0);
    if (dir == nullptr) return SYSMGRCMI_ERR_NOT_FOUND;

    uint32_t slot = 0;
    bool converted =
        pfm_entity_index_to_slot_num(handle, entity_index, &slot) >= 0;
    const char *path = nullptr;
    uint32_t result = choose_archive(handle, dir, mode, converted, slot,
                                     proc_name, instance, path);
    if (result != 0) return result;

    uint32_t record[FILEUTIL_STAT_WORDS] = {};
    result = fileutil_stat_get(path, record, 0);
    if (result != 0) return result;

    ParsedArchive parsed{};
    if (!parse_archive_name(handle, path, parsed))
        return SYSMGRCMI_ERR_NOT_FOUND;

    if (mode == SYSMGRCMI_CORE_GET)
        entry->instance = instance;
    else
        entry->instance =
            parsed.entity_index == entity_index &&
                    strcmp(core_state.core_proc_name, proc_name) == 0
                ? instance + 1
                : 1;
    entry->entity_index = parsed.entity_index;
    (void)snprintf(entry->proc_name, sizeof entry->proc_name, "%s",
                   core_state.core_proc_name);
    entry->mod_num = parsed.module_number;
    entry->pid = parsed.pid;
    entry->file_stat_value = record[FILEUTIL_STAT_MTIME_WORD];
    return 0;
}
