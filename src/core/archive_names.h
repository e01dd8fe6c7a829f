// Core archive names: the listing filter's two patterns, the catalogue
// order, and directory listings that are released on every path.
#pragma once

#include <dirent.h>

#include <cstdint>

namespace sysmgrcmi::core {

// GETNEXT's pattern and id prefix: every name with an id field.
inline constexpr char kGetNextPattern[] = "0x";

// Sets the filter's patterns, each cut to its buffer (100 and 10 bytes
// with the NUL): the substring every accepted name holds, and the text that
// must follow its first '_'.
void set_filename_pattern(const char *format_result);
void set_filename_id_prefix_module(uint32_t module_number);
void set_filename_id_prefix(const char *prefix);

// The catalogue order, as a scandir comparison: the sign of the first key
// that differs.
int filename_compare_func(const struct dirent **a, const struct dirent **b);

// The same order on two names.
int compare_archive_names(const char *a, const char *b);

// filename_select's tests that read no pattern: no "tar.gz.done", a
// "tar.gz" and a '_'.
bool passes_fixed_tests(const char *name);

// filename_select's tests that read the patterns, on a name that passed
// the fixed tests and whose first '_' is at underscore: the current
// patterns, or the given ones.
bool passes_patterns(const char *name, const char *underscore);
bool passes_patterns(const char *name, const char *underscore,
                     const char *pattern, const char *prefix);

// How the catalogue order's third key sees a name that passed the fixed
// tests: no second '_' (it then ties with every name-length 0), a process
// name of length 0 (from the second '_' to the first '.'), or any other.
enum class NameLengthKind { kNoSecondUnderscore, kZero, kOther };
NameLengthKind catalogue_name_length_kind(const char *name);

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
    const char *name(int i) const { return entries_[i]->d_name; }

private:
    struct dirent **entries_ = nullptr;
    int count_ = 0;
};

}  // namespace sysmgrcmi::core
