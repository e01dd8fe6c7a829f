// The filter and the catalogue order of core archive names:
//   lead '_' id '_' process "_log." pid '.' tail-with-"tar.gz"
// Both are pure scans of one name each: no allocation, nothing read past
// the name's NUL.

#include "core/archive_names.h"

#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "common/number_parse.h"
#include "sysmgrcmi.h"

namespace sysmgrcmi::core {
namespace {

constinit char filename_pattern[100]{};
constinit char filename_id_prefix[10]{};

template <typename T>
int sign_of_difference(T a, T b) {
    return (a > b) - (a < b);
}

// The positions the catalogue order works from: the first '_' (U), the
// first '.' (D) and the first '_' after U (V); null when absent.
struct NameMarks {
    const char *underscore;
    const char *dot;
    const char *second_underscore;
};

NameMarks marks_of(const char *name) {
    const char *u = strchr(name, '_');
    return {u, strchr(name, '.'), u != nullptr ? strchr(u + 1, '_') : nullptr};
}

}  // namespace

void set_filename_pattern(const char *pattern) {
    snprintf(filename_pattern, sizeof filename_pattern, "%s", pattern);
}

void set_filename_id_prefix_module(uint32_t module_number) {
    snprintf(filename_id_prefix, sizeof filename_id_prefix, "0x%X",
             module_number);
}

void set_filename_id_prefix(const char *prefix) {
    snprintf(filename_id_prefix, sizeof filename_id_prefix, "%s", prefix);
}

int filename_compare_func(const struct dirent **a, const struct dirent **b) {
    const char *name_a = (*a)->d_name;
    const char *name_b = (*b)->d_name;
    const NameMarks ma = marks_of(name_a);
    const NameMarks mb = marks_of(name_b);

    // 1. Id value; a name without '_' counts as id 0 and decides alone.
    if (ma.underscore == nullptr && mb.underscore == nullptr) return 0;
    int32_t id_a =
        ma.underscore != nullptr ? parse_long32(ma.underscore + 1, 16) : 0;
    int32_t id_b =
        mb.underscore != nullptr ? parse_long32(mb.underscore + 1, 16) : 0;
    if (ma.underscore == nullptr || mb.underscore == nullptr || id_a != id_b)
        return sign_of_difference(id_a, id_b);

    // 2. Length of id field and process name, up to the first '.'.
    if (ma.dot == nullptr && mb.dot == nullptr) return 0;
    ptrdiff_t span_a = ma.dot != nullptr ? ma.dot - (ma.underscore + 1) : 0;
    ptrdiff_t span_b = mb.dot != nullptr ? mb.dot - (mb.underscore + 1) : 0;
    if (ma.dot == nullptr || mb.dot == nullptr || span_a != span_b)
        return sign_of_difference(span_a, span_b);

    // 3. Process name length, from the second '_' to the first '.'.
    const char *va = ma.second_underscore;
    const char *vb = mb.second_underscore;
    if (va == nullptr && vb == nullptr) return 0;
    ptrdiff_t len_a = va != nullptr ? ma.dot - (va + 1) : 0;
    ptrdiff_t len_b = vb != nullptr ? mb.dot - (vb + 1) : 0;
    if (va == nullptr || vb == nullptr || len_a != len_b)
        return sign_of_difference(len_a, len_b);

    // 4. Process name text over that length (a negative length, where the
    // '.' lies before the second '_', compares the whole rest as strncmp
    // does with that length taken as unsigned).
    int text = len_a < 0 ? strcmp(va + 1, vb + 1)
                         : strncmp(va + 1, vb + 1, static_cast<size_t>(len_a));
    if (text != 0) return sign_of_difference(text, 0);

    // 5. Pid, after the first '.'.
    return sign_of_difference(parse_long32(ma.dot + 1, 10),
                              parse_long32(mb.dot + 1, 10));
}

void filename_list_free(struct dirent **list, int count) {
    for (int i = 0; i < count; ++i) free(list[i]);
    free(list);
}

bool Listing::scan(const char *dir, int (*order)(const struct dirent **,
                                                 const struct dirent **)) {
    struct dirent **entries = nullptr;
    int count = scandir(dir, &entries, filename_select, order);
    if (count < 0) return false;
    entries_ = entries;
    count_ = count;
    return true;
}

}  // namespace sysmgrcmi::core

extern "C" SYSMGRCMI_EXPORT int filename_select(const struct dirent *entry) {
    using namespace sysmgrcmi::core;
    const char *name = entry->d_name;
    if (strstr(name, "tar.gz.done") != nullptr) return 0;
    if (strstr(name, "tar.gz") == nullptr) return 0;
    if (strstr(name, filename_pattern) == nullptr) return 0;
    const char *underscore = strchr(name, '_');
    if (underscore == nullptr) return 0;
    return strncmp(underscore + 1, filename_id_prefix,
                   strlen(filename_id_prefix)) == 0;
}
