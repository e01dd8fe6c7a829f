// sysmgrcmi_get_core_entry: GET over the core directory's archives in
// catalogue order, GETNEXT in the walk's own order (core_walk.h).

#include <cerrno>
#include <cstddef>
#include <cstdio>
#include <cstring>

#include "common/trace.h"
#include "core/archive_names.h"
#include "core/core_file_path.h"
#include "core/core_walk.h"
#include "core/kept_listing.h"
#include "sysmgrcmi.h"
#include "sysmgrcmi/platform/file_util.h"
#include "sysmgrcmi/platform/platform_manager.h"
#include "sysmgrcmi/platform/wire.h"
#include "toolbox/number_parse.h"
#include "toolbox/ownership.h"

namespace sysmgrcmi::core {
namespace {

constinit char core_proc_name[100]{};

// What the archive's name yields for the caller's record.
struct ParsedArchive {
    uint32_t entity_index;
    uint32_t module_number;
    int32_t pid;
};

uint32_t module_of_id(uint32_t id) {
    return (id >> 8) & 0xFF;
}

// The listing's keyable names in the walk's order, and the first of them
// after the key; false with errno ENOMEM when the keys cannot be held.
bool find_next(uint32_t handle, const Listing &listing, uint32_t key_module,
               const char *key_name, uint32_t key_instance, const char *&next) {
    const auto count = static_cast<size_t>(listing.count());
    MallocPtr<WalkKey> keys(
        static_cast<WalkKey *>(calloc(count, sizeof(WalkKey))));
    if (keys == nullptr) {
        errno = ENOMEM;
        return false;
    }
    size_t keyable = 0;
    for (size_t i = 0; i < count; ++i) {
        const char *name = listing.name(static_cast<int>(i));
        // Names of a lower module than the key's come before it, whatever
        // else they hold: the walk passes them over unread.
        const char *underscore = strchr(name, '_');
        if (underscore != nullptr &&
            module_of_id(parse_ulong32(underscore + 1, 16)) < key_module) {
            SYSMGRCMI_TRACE("getnext: pass %s: lower module", name);
            continue;
        }
        if (walk_key_of(name, static_cast<uint32_t>(i), keys.get()[keyable]))
            ++keyable;
        else
            SYSMGRCMI_TRACE("getnext: pass %s: not keyable", name);
    }
    sort_walk_keys(keys.get(), keyable);
    const size_t at = walk_find_next(handle, keys.get(), keyable, key_module,
                                     key_name, key_instance);
    next = at < keyable ? keys.get()[at].name : nullptr;
    return true;
}

// Parses the archive name at the end of path into core_proc_name and the
// returned fields; false when the name does not follow the grammar or its
// module has no entity index.
bool parse_archive_name(uint32_t handle, const char *path, ParsedArchive &out) {
    const char *slash = strrchr(path, '/');
    const char *name = slash != nullptr ? slash + 1 : path;
    const char *first = strchr(name, '_');
    if (first == nullptr) return false;
    const char *second = strchr(first + 1, '_');
    if (second == nullptr) return false;
    uint32_t module =
        module_of_id(static_cast<uint32_t>(parse_long32(first + 1, 0)));
    int32_t slot = static_cast<int32_t>(module) - 1;
    uint32_t entity_index = 0;
    if (pfm_slot_num_to_entity_index(handle, &entity_index, slot) < 0)
        return false;
    const char *last = strrchr(second + 1, '_');
    if (last == nullptr) return false;
    const char *dot = strchr(last + 1, '.');
    if (dot == nullptr || strchr(dot + 1, '.') == nullptr) return false;

    size_t length = static_cast<size_t>(last - (second + 1));
    if (length > sizeof core_proc_name - 1) length = sizeof core_proc_name - 1;
    memcpy(core_proc_name, second + 1, length);
    core_proc_name[length] = '\0';
    out = {entity_index, module, parse_long32(dot + 1, 10)};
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
    Listing listing;
    if (mode == SYSMGRCMI_CORE_GET) {
        if (!converted) return SYSMGRCMI_ERR_NOT_FOUND;
        set_filename_pattern(proc_name);
        set_filename_id_prefix_module(slot + 1);
        if (const DirectoryNames *names = call.prepare(dir)) {
            const char *chosen = names->nth_selected(instance);
            if (chosen == nullptr) return SYSMGRCMI_ERR_NOT_FOUND;
            path = set_core_file_path(dir, chosen);
            return 0;
        }
        if (!listing.scan(dir, filename_compare_func))
            return SYSMGRCMI_ERRNO_CODE(errno);
        if (static_cast<uint32_t>(listing.count()) < instance)
            return SYSMGRCMI_ERR_NOT_FOUND;
        path = set_core_file_path(dir,
                                  listing.name(static_cast<int>(instance - 1)));
        return 0;
    }
    uint32_t key_module = converted ? slot + 1 : 0;
    set_filename_pattern(kGetNextPattern);
    set_filename_id_prefix(kGetNextPattern);
    const char *next = nullptr;
    if (const DirectoryNames *names = call.prepare(dir)) {
        if (names->getnext_listed() == 0) return SYSMGRCMI_ERR_NOT_FOUND;
        const size_t at =
            walk_find_next(handle, names->walk(), names->walk_count(),
                           key_module, proc_name, instance);
        if (at < names->walk_count()) next = names->walk()[at].name;
    } else {
        if (!listing.scan(dir, filename_compare_func))
            return SYSMGRCMI_ERRNO_CODE(errno);
        if (listing.count() == 0) return SYSMGRCMI_ERR_NOT_FOUND;
        if (!find_next(handle, listing, key_module, proc_name, instance, next))
            return SYSMGRCMI_ERRNO_CODE(errno);
    }
    if (next == nullptr) return SYSMGRCMI_ERR_NOT_FOUND;
    path = set_core_file_path(dir, next);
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
        entry->instance = parsed.entity_index == entity_index &&
                                  strcmp(core_proc_name, proc_name) == 0
                              ? instance + 1
                              : 1;
    entry->entity_index = parsed.entity_index;
    (void)snprintf(entry->proc_name, sizeof entry->proc_name, "%s",
                   core_proc_name);
    entry->mod_num = parsed.module_number;
    entry->pid = parsed.pid;
    entry->file_stat_value = record[FILEUTIL_STAT_MTIME_WORD];
    return 0;
}
