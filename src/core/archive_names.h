// The library's filter patterns (process-wide, core_state.h) and what is
// built on them and on the toolbox's readings (toolbox/archive_name.h):
// the catalogue order as a scandir comparison, and directory listings that
// are released on every path.
#pragma once

#include <dirent.h>

#include <cstdint>

namespace sysmgrcmi::core {

// Sets the filter's patterns, each cut to its buffer (a process name's
// SYSMGRCMI_PROC_NAME_SIZE and 10 bytes with the NUL): the substring every
// accepted name holds, and the text that must follow its first '_'.
void set_filename_pattern(const char *format_result);
void set_filename_id_prefix_module(uint32_t module_number);
void set_filename_id_prefix(const char *prefix);

// The catalogue order, as a scandir comparison: the sign of the first key
// that differs.
int filename_compare_func(const struct dirent **a, const struct dirent **b);

// Frees the first count entries of a listing, then the array.
void filename_list_free(struct dirent **list, int count);

// A scandir listing, freed when it goes out of scope.
class Listing {
public:
    Listing() = default;
    ~Listing() {
        if (entries_ != nullptr) filename_list_free(entries_, count_);
    }
    Listing(const Listing &) = delete;
    Listing &operator=(const Listing &) = delete;

    // Lists dir with filename_select and the given order; false with errno
    // set when scandir fails.
    bool scan(const char *dir,
              int (*order)(const struct dirent **, const struct dirent **));

    int count() const { return count_; }
    struct dirent *const *entries() const {
        return entries_;
    }

private:
    struct dirent **entries_ = nullptr;
    int count_ = 0;
};

}  // namespace sysmgrcmi::core
