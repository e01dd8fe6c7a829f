// The filter and the catalogue order of core archive names:
//   lead '_' id '_' process "_log." pid '.' tail-with-"tar.gz"
// Both are pure scans of one name each: no allocation, nothing read past
// the name's NUL.

#include "core/archive_names.h"

#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/archive_filter.h"
#include "core/kept_listing.h"
#include "sysmgrcmi.h"
#include "toolbox/number_parse.h"

namespace sysmgrcmi::core {
namespace {

constinit char filename_pattern[100]{};
constinit char filename_id_prefix[10]{};

template <typename T>
int sign_of_difference(T a, T b) {
    return (a > b) - (a < b);
}

int hex_digit_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

// The id value, as parse_long32(text, 16) reads it.  An id written as the
// switch writes it, an optional "0x" and one to seven hexadecimal digits
// (below 2^28, so nothing to clamp), is read here in one short loop, and
// *digits_end is set just past its digits; any other text (white space, a
// sign, no digit, eight digits or more) goes to parse_long32, and
// *digits_end is null.
int32_t read_id(const char *text, const char **digits_end) {
    const char *p = text;
    if (p[0] == '0' && (p[1] == 'x' || p[1] == 'X')) p += 2;
    uint32_t value = 0;
    int digits = 0;
    for (int d; digits < 8 && (d = hex_digit_value(*p)) >= 0; ++p, ++digits)
        value = (value << 4) | static_cast<uint32_t>(d);
    if (digits == 0 || digits == 8) {
        *digits_end = nullptr;
        return parse_long32(text, 16);
    }
    *digits_end = p;
    return static_cast<int32_t>(value);
}

// The pid, as parse_long32(text, 10) reads it: one to nine decimal digits
// (nothing to clamp) here, any other text by parse_long32.
int32_t read_pid(const char *text) {
    int32_t value = 0;
    const char *p = text;
    for (; p - text < 9 && *p >= '0' && *p <= '9'; ++p)
        value = value * 10 + (*p - '0');
    if (p == text || (*p >= '0' && *p <= '9')) return parse_long32(text, 10);
    return value;
}

// What the catalogue order reads of one name: its first '_' (U), the
// first '.' (D) and the first '_' after U (V), null when absent, and the id
// after U.  U comes from a plain loop over the lead, which also notes a '.'
// that comes before U; the id's digits are read once.  D and V are looked
// for only when the ids are equal, and then mostly with one strchr: an id
// that ends at a '_' holds neither '_' nor '.', so that '_' is V and D is
// the first '.' after it (unless the lead had one).
class NameMarks {
public:
    explicit NameMarks(const char *name) {
        for (const char *p = name;; ++p) {
            if (*p == '_') {
                underscore_ = p;
                id_ = read_id(p + 1, &id_digits_end_);
                return;
            }
            if (*p == '\0') return;
            if (*p == '.' && dot_ == nullptr) dot_ = p;
        }
    }

    const char *underscore() const { return underscore_; }
    int32_t id() const { return id_; }

    // Finds D and V; only for a name with a '_'.
    void find_rest() {
        if (id_digits_end_ != nullptr && *id_digits_end_ == '_') {
            second_underscore_ = id_digits_end_;
            if (dot_ == nullptr) dot_ = strchr(second_underscore_ + 1, '.');
            return;
        }
        second_underscore_ = strchr(underscore_ + 1, '_');
        if (dot_ == nullptr) dot_ = strchr(underscore_ + 1, '.');
    }
    const char *dot() const { return dot_; }
    const char *second_underscore() const { return second_underscore_; }

private:
    const char *underscore_ = nullptr;
    const char *dot_ = nullptr;
    const char *second_underscore_ = nullptr;
    const char *id_digits_end_ = nullptr;
    int32_t id_ = 0;
};

// strncmp's order over at most n characters: unsigned bytes, stopping at a
// NUL.
int compare_text(const char *a, const char *b, size_t n) {
    for (size_t i = 0; i < n; ++i) {
        const auto ca = static_cast<unsigned char>(a[i]);
        const auto cb = static_cast<unsigned char>(b[i]);
        if (ca != cb) return ca < cb ? -1 : 1;
        if (ca == '\0') return 0;
    }
    return 0;
}

}  // namespace

void set_filename_pattern(const char *pattern) {
    (void)snprintf(filename_pattern, sizeof filename_pattern, "%s", pattern);
}

void set_filename_id_prefix_module(uint32_t module_number) {
    (void)snprintf(filename_id_prefix, sizeof filename_id_prefix, "0x%X",
                   module_number);
}

void set_filename_id_prefix(const char *prefix) {
    (void)snprintf(filename_id_prefix, sizeof filename_id_prefix, "%s", prefix);
}

int filename_compare_func(const struct dirent **a, const struct dirent **b) {
    return compare_archive_names((*a)->d_name, (*b)->d_name);
}

NameLengthKind catalogue_name_length_kind(const char *name) {
    NameMarks m(name);
    if (m.underscore() == nullptr) return NameLengthKind::kOther;
    m.find_rest();
    if (m.second_underscore() == nullptr)
        return NameLengthKind::kNoSecondUnderscore;
    if (m.dot() != nullptr && m.dot() == m.second_underscore() + 1)
        return NameLengthKind::kZero;
    return NameLengthKind::kOther;
}

bool passes_fixed_tests(const char *name) {
    return strstr(name, "tar.gz.done") == nullptr &&
           strstr(name, "tar.gz") != nullptr && strchr(name, '_') != nullptr;
}

bool passes_patterns(const char *name, const char *underscore,
                     const char *pattern, const char *prefix) {
    return strncmp(underscore + 1, prefix, strlen(prefix)) == 0 &&
           strstr(name, pattern) != nullptr;
}

bool passes_patterns(const char *name, const char *underscore) {
    return passes_patterns(name, underscore, filename_pattern,
                           filename_id_prefix);
}

int compare_archive_names(const char *name_a, const char *name_b) {
    NameMarks ma(name_a);
    NameMarks mb(name_b);

    // 1. Id value, after U; a name without '_' counts as id 0 and decides
    // alone.
    const char *ua = ma.underscore();
    const char *ub = mb.underscore();
    if (ua == nullptr && ub == nullptr) return 0;
    const int32_t id_a = ma.id();
    const int32_t id_b = mb.id();
    if (ua == nullptr || ub == nullptr || id_a != id_b)
        return sign_of_difference(id_a, id_b);

    // 2. Length of id field and process name, from U to D.
    ma.find_rest();
    mb.find_rest();
    const char *da = ma.dot();
    const char *db = mb.dot();
    if (da == nullptr && db == nullptr) return 0;
    ptrdiff_t span_a = da != nullptr ? da - (ua + 1) : 0;
    ptrdiff_t span_b = db != nullptr ? db - (ub + 1) : 0;
    if (da == nullptr || db == nullptr || span_a != span_b)
        return sign_of_difference(span_a, span_b);

    // 3. Process name length, from V to D.
    const char *va = ma.second_underscore();
    const char *vb = mb.second_underscore();
    if (va == nullptr && vb == nullptr) return 0;
    ptrdiff_t len_a = va != nullptr ? da - (va + 1) : 0;
    ptrdiff_t len_b = vb != nullptr ? db - (vb + 1) : 0;
    if (va == nullptr || vb == nullptr || len_a != len_b)
        return sign_of_difference(len_a, len_b);

    // 4. Process name text over that length (a negative length, where the
    // '.' lies before the second '_', compares the whole rest as strncmp
    // does with that length taken as unsigned).
    int text = len_a < 0
                   ? strcmp(va + 1, vb + 1)
                   : compare_text(va + 1, vb + 1, static_cast<size_t>(len_a));
    if (text != 0) return sign_of_difference(text, 0);

    // 5. Pid, after D.
    return sign_of_difference(read_pid(da + 1), read_pid(db + 1));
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

namespace sysmgrcmi::core {

int name_selected(const char *name) {
    if (strstr(name, "tar.gz.done") != nullptr) return 0;
    if (strstr(name, "tar.gz") == nullptr) return 0;
    if (strstr(name, filename_pattern) == nullptr) return 0;
    const char *underscore = strchr(name, '_');
    if (underscore == nullptr) return 0;
    return strncmp(underscore + 1, filename_id_prefix,
                   strlen(filename_id_prefix)) == 0;
}

}  // namespace sysmgrcmi::core

// This build's struct dirent: the large-file layout, which is the host's
// default on 64-bit hosts (the symbol filename_select) and not on 32-bit
// hosts (filename_select64, as the header names it there).
extern "C" SYSMGRCMI_EXPORT int filename_select(const struct dirent *entry) {
    return sysmgrcmi::core::name_selected(entry->d_name);
}
