// The filter under the library's process-wide patterns, the catalogue
// order as scandir takes it, and listings released on every path.  The
// readings themselves are the toolbox's (toolbox/archive_name.h).

#include "core/archive_names.h"

#include <cstdio>
#include <cstdlib>

#include "basic/text_copy.h"
#include "core/archive_filter.h"
#include "core/core_state.h"
#include "core/kept_listing.h"
#include "sysmgrcmi.h"
#include "toolbox/archive_name.h"

namespace sysmgrcmi::core {

void set_filename_pattern(const char *pattern) {
    copy_cut(core_state.filename_pattern, sizeof core_state.filename_pattern,
             pattern);
}

void set_filename_id_prefix_module(uint32_t module_number) {
    (void)snprintf(core_state.filename_id_prefix,
                   sizeof core_state.filename_id_prefix, "0x%X", module_number);
}

void set_filename_id_prefix(const char *prefix) {
    copy_cut(core_state.filename_id_prefix,
             sizeof core_state.filename_id_prefix, prefix);
}

int name_selected(const char *name) {
    return archive_selected(name, core_state.filename_pattern,
                            core_state.filename_id_prefix);
}

int filename_compare_func(const struct dirent **a, const struct dirent **b) {
    return compare_archive_names((*a)->d_name, (*b)->d_name);
}

void filename_list_free(struct dirent **list, int count) {
    for (int i = 0; i < count; ++i) free(list[i]);
    free(list);
}

bool Listing::scan(const char *dir, int (*order)(const struct dirent **,
                                                 const struct dirent **)) {
    count_directory_reading();
    struct dirent **entries = nullptr;
    int count = scandir(dir, &entries, filename_select, order);
    if (count < 0) return false;
    entries_ = entries;
    count_ = count;
    return true;
}

}  // namespace sysmgrcmi::core

// This build's struct dirent: the large-file layout, which is the host's
// default on 64-bit hosts (the symbol filename_select) and not on 32-bit
// hosts (filename_select64, as the header names it there).
extern "C" SYSMGRCMI_EXPORT int filename_select(const struct dirent *entry) {
    return sysmgrcmi::core::name_selected(entry->d_name);
}
