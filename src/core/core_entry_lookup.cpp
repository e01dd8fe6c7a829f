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
#include <cerrno>
#include <cstddef>
#include <cstring>

#include "basic/text_copy.h"
#include "basic/trace.h"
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

// The toolbox, which includes no interface header, writes the record's
// process-name size as its own constant.
static_assert(kWalkMaxProcName == SYSMGRCMI_PROC_NAME_SIZE - 1);

// What the archive's name yields for the caller's record.
struct ParsedArchive {
    uint32_t entity_index;
    uint32_t module_number;
    int32_t pid;
};

// The archive a call chose: its name, its status record, and (GETNEXT) how
// many archives of its process the walk passed over just before it,
// because their status could not be had.
struct Chosen {
    char name[kArchiveNameMax + 1];
    uint32_t record[FILEUTIL_STAT_WORDS];
    uint32_t passed;
};

// Parses the archive name into core_proc_name and the returned fields;
// false when the name does not follow the grammar or its module has no
// entity index.
bool parse_archive_name(uint32_t handle, const char *name, ParsedArchive &out) {
    RecordFields fields;
    if (!read_record_fields(name, fields)) return false;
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

void keep_name(Chosen &chosen, const char *name) {
    copy_cut(chosen.name, sizeof chosen.name, name);
}

// GET: the instance-th archive the filter accepts, in catalogue order, and
// its status, as GETNEXT takes it.
uint32_t choose_get(const char *dir, bool converted, uint32_t slot,
                    const char *proc_name, uint32_t instance, Chosen &chosen) {
    if (!converted) return SYSMGRCMI_ERR_NOT_FOUND;
    set_filename_pattern(proc_name);
    set_filename_id_prefix_module(slot + 1);
    CallListing call;
    ListingView view;
    if (const uint32_t result = call.prepare(dir, CallOrder::kCatalogue, view))
        return result;
    const char *name = view.nth_selected(instance);
    if (name == nullptr) return SYSMGRCMI_ERR_NOT_FOUND;
    // The status is taken on the whole path, in a buffer of its own; the
    // shared path buffer gets the path only when it fits, never cut.
    ArchivePath path;
    if (!path.set(dir, name)) return SYSMGRCMI_ERRNO_CODE(ENAMETOOLONG);
    (void)set_core_file_path(dir, name);
    keep_name(chosen, name);
    return fileutil_stat_get(path.get(), chosen.record, 0);
}

// Whether a status failure says the archive is gone or cannot be followed
// (removed since the listing, a dangling link, a link loop, a link through
// a file): the walk passes over such an archive.  Every other failure (no
// permission, an I/O error, a platform's own code) is the call's answer.
bool passed_over_status(uint32_t result) {
    return result == SYSMGRCMI_ERRNO_CODE(ENOENT) ||
           result == SYSMGRCMI_ERRNO_CODE(ELOOP) ||
           result == SYSMGRCMI_ERRNO_CODE(ENOTDIR);
}

// GETNEXT: the first archive after the key, in the walk's order, whose
// status can be had; one that is gone or cannot be followed is passed over
// as an unkeyable name is, so that no archive after it is lost to the walk;
// any other status failure ends the call with its code.  The status is
// taken on the whole path, in a buffer of its own when the shared one
// cannot hold it.
uint32_t choose_next(uint32_t handle, const char *dir, bool converted,
                     uint32_t slot, const char *proc_name, uint32_t instance,
                     Chosen &chosen) {
    const uint32_t key_module = converted ? slot + 1 : 0;
    set_filename_pattern(kGetNextPattern);
    set_filename_id_prefix(kGetNextPattern);
    CallListing call;
    ListingView view;
    if (const uint32_t result =
            call.prepare(dir, CallOrder::kWalk, view, key_module))
        return result;
    if (view.getnext_listed() == 0) return SYSMGRCMI_ERR_NOT_FOUND;
    const size_t count = view.walk_count();
    size_t at = walk_find_next(handle, view, key_module, proc_name, instance);
    uint32_t passed = 0;
    while (at < count) {
        const WalkKey key = view.walk_at(at);
        ArchivePath path;
        if (!path.set(dir, key.name)) return SYSMGRCMI_ERRNO_CODE(ENAMETOOLONG);
        const uint32_t status = fileutil_stat_get(path.get(), chosen.record, 0);
        if (status == 0) {
            (void)set_core_file_path(dir, key.name);
            keep_name(chosen, key.name);
            chosen.passed = passed;
            return 0;
        }
        if (!passed_over_status(status)) {
            SYSMGRCMI_TRACE("getnext: %s: status failed (0x%08X)", key.name,
                            status);
            return status;
        }
        SYSMGRCMI_TRACE("getnext: pass %s: gone (0x%08X)", key.name, status);
        const size_t next = walk_find_after(handle, view, at);
        passed = next < count && same_walk_key(view.walk_at(next), key)
                     ? passed + 1
                     : 0;
        at = next;
    }
    return SYSMGRCMI_ERR_NOT_FOUND;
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
    Chosen chosen{};
    const uint32_t result =
        mode == SYSMGRCMI_CORE_GET
            ? choose_get(dir, converted, slot, proc_name, instance, chosen)
            : choose_next(handle, dir, converted, slot, proc_name, instance,
                          chosen);
    if (result != 0) return result;

    ParsedArchive parsed{};
    if (!parse_archive_name(handle, chosen.name, parsed))
        return SYSMGRCMI_ERR_NOT_FOUND;

    // GETNEXT: the answer's instance counts the archives of its process the
    // walk passed over just before it, so that the answer fed back as the
    // next key goes on after it.
    if (mode == SYSMGRCMI_CORE_GET)
        entry->instance = instance;
    else
        entry->instance =
            (parsed.entity_index == entity_index &&
                     strcmp(core_state.core_proc_name, proc_name) == 0
                 ? instance + 1
                 : 1) +
            chosen.passed;
    entry->entity_index = parsed.entity_index;
    copy_cut(entry->proc_name, sizeof entry->proc_name,
             core_state.core_proc_name);
    entry->mod_num = parsed.module_number;
    entry->pid = parsed.pid;
    entry->file_stat_value = chosen.record[FILEUTIL_STAT_MTIME_WORD];
    return 0;
}
