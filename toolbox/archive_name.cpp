// The readings of a core archive name (archive_name.h has where and why
// they differ).

#include "toolbox/archive_name.h"

#include <cstring>

#include "toolbox/number_parse.h"

namespace sysmgrcmi {
namespace {

template <typename T>
int sign_of_difference(T a, T b) {
    return (a > b) - (a < b);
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
                id_ = read_archive_id(p + 1, &id_digits_end_);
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

bool is_hex(char c) {
    return hex_digit_value(c) >= 0;
}

}  // namespace

bool archive_passes_fixed_tests(const char *name) {
    return strstr(name, "tar.gz.done") == nullptr &&
           strstr(name, "tar.gz") != nullptr && strchr(name, '_') != nullptr;
}

bool archive_passes_patterns(const char *name, const char *underscore,
                             const char *pattern, const char *id_prefix) {
    return strncmp(underscore + 1, id_prefix, strlen(id_prefix)) == 0 &&
           strstr(name, pattern) != nullptr;
}

bool archive_selected(const char *name, const char *pattern,
                      const char *id_prefix) {
    return archive_passes_fixed_tests(name) &&
           archive_passes_patterns(name, strchr(name, '_'), pattern, id_prefix);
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
    return sign_of_difference(read_archive_pid(da + 1),
                              read_archive_pid(db + 1));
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

uint32_t walk_module_of(const char *underscore) {
    return module_of_id(parse_ulong32(underscore + 1, 16));
}

bool walk_key_of_listed(const char *name, const char *underscore,
                        uint32_t position, WalkKey &key) {
    const char *second = strchr(underscore + 1, '_');
    const char *log = strstr(underscore + 1, "_log.");
    if (second == nullptr || log == nullptr || log <= second) return false;
    const auto length = static_cast<size_t>(log - (second + 1));
    if (length > kWalkMaxProcName) return false;
    // The record must read what the walk reads: the same module (strtol
    // base 0 against strtoul base 16) and the same process name (up to the
    // last '_' against the first "_log."), and find the pid's two '.'.
    const uint32_t module = walk_module_of(underscore);
    RecordFields record;
    if (!read_record_fields(name, record) || record.module != module ||
        record.process_length != length)
        return false;
    key = {name, second + 1, module, static_cast<uint32_t>(length), position};
    return true;
}

bool walk_key_of(const char *name, uint32_t position, WalkKey &key) {
    return archive_selected(name, kGetNextPattern, kGetNextPattern) &&
           walk_key_of_listed(name, strchr(name, '_'), position, key);
}

bool read_record_fields(const char *name, RecordFields &out) {
    const char *first = strchr(name, '_');
    if (first == nullptr) return false;
    const char *second = strchr(first + 1, '_');
    if (second == nullptr) return false;
    const char *last = strrchr(second + 1, '_');
    if (last == nullptr) return false;
    const char *dot = strchr(last + 1, '.');
    if (dot == nullptr || strchr(dot + 1, '.') == nullptr) return false;
    out = {module_of_id(static_cast<uint32_t>(parse_long32(first + 1, 0))),
           second + 1, static_cast<size_t>(last - (second + 1)),
           parse_long32(dot + 1, 10)};
    return true;
}

bool read_archive_name_strictly(std::string_view name, StrictArchiveName &out) {
    if (name.find("tar.gz.done") != std::string_view::npos ||
        name.find("tar.gz") == std::string_view::npos)
        return false;
    const size_t first = name.find('_');
    if (first == std::string_view::npos ||
        name.compare(first + 1, 2, "0x") != 0)
        return false;
    size_t at = first + 3;
    uint64_t id = 0;
    size_t digits = 0;
    for (; at < name.size() && is_hex(name[at]); ++at, ++digits) {
        id = id * 16 + static_cast<uint64_t>(hex_digit_value(name[at]));
        if (id > 0x7FFFFFFF) return false;
    }
    if (digits == 0 || at >= name.size() || name[at] != '_') return false;
    const size_t second = at;
    const size_t last = name.rfind('_');
    if (last <= second || name.find("_log.", first + 1) != last ||
        name.compare(last, 5, "_log.") != 0)
        return false;
    at = last + 5;
    int64_t pid = 0;
    digits = 0;
    for (; at < name.size() && name[at] >= '0' && name[at] <= '9';
         ++at, ++digits) {
        pid = pid * 10 + (name[at] - '0');
        if (pid > INT32_MAX) return false;
    }
    if (digits == 0 || at >= name.size() || name[at] != '.') return false;
    out = {module_of_id(static_cast<uint32_t>(id)),
           name.substr(second + 1, last - second - 1),
           static_cast<int32_t>(pid)};
    return true;
}

}  // namespace sysmgrcmi
