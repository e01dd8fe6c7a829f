// Core archive names: filename_select under fuzzed patterns and the
// catalogue order on pairs of names.  The input is four NUL-separated
// fields: filename_pattern, filename_id_prefix, and two names.  The filter
// must decide as the five documented tests do; the comparison must answer
// -1, 0 or 1, 0 for a name against itself, the opposite sign for the pair
// swapped, and the sign of the first differing key of the documented order.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "core/archive_names.h"
#include "fuzz_support.h"
#include "sysmgrcmi.h"

using fuzz_support::long32;

namespace {

template <typename T>
int sign(T v) {
    return (v > 0) - (v < 0);
}

// The catalogue order's five keys, each the first difference's sign.
int expected_order(const char *a, const char *b) {
    const char *ua = strchr(a, '_'), *ub = strchr(b, '_');
    if (ua == nullptr && ub == nullptr) return 0;
    const int64_t ida = ua != nullptr ? long32(ua + 1, 16) : 0;
    const int64_t idb = ub != nullptr ? long32(ub + 1, 16) : 0;
    if (ua == nullptr || ub == nullptr || ida != idb) return sign(ida - idb);

    const char *da = strchr(a, '.'), *db = strchr(b, '.');
    if (da == nullptr && db == nullptr) return 0;
    const ptrdiff_t la = da != nullptr ? da - (ua + 1) : 0;
    const ptrdiff_t lb = db != nullptr ? db - (ub + 1) : 0;
    if (da == nullptr || db == nullptr || la != lb) return sign(la - lb);

    const char *va = strchr(ua + 1, '_'), *vb = strchr(ub + 1, '_');
    if (va == nullptr && vb == nullptr) return 0;
    const ptrdiff_t na = va != nullptr ? da - (va + 1) : 0;
    const ptrdiff_t nb = vb != nullptr ? db - (vb + 1) : 0;
    if (va == nullptr || vb == nullptr || na != nb) return sign(na - nb);

    // strncmp over the length taken as size_t, as the order is defined.
    const int text = strncmp(va + 1, vb + 1, static_cast<size_t>(na));
    if (text != 0) return sign(text);
    return sign(int64_t{long32(da + 1, 10)} - long32(db + 1, 10));
}

int compare(const fuzz_support::Entry &a, const fuzz_support::Entry &b) {
    const struct dirent *pa = a.get(), *pb = b.get();
    return sysmgrcmi::core::filename_compare_func(&pa, &pb);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    auto fields = fuzz_support::split(data, size, '\0');
    fields.resize(4);
    const std::string pattern = fuzz_support::cut_pattern(fields[0]);
    const std::string prefix = fuzz_support::cut_prefix(fields[1]);
    // A directory entry's name has at most 255 bytes.
    const std::string name_a = fields[2].substr(0, 255);
    const std::string name_b = fields[3].substr(0, 255);

    sysmgrcmi::core::set_filename_pattern(fields[0].c_str());
    sysmgrcmi::core::set_filename_id_prefix(fields[1].c_str());
    const fuzz_support::Entry a(name_a), b(name_b);
    for (const auto *e : {&a, &b}) {
        const int accepted = filename_select(e->get());
        FUZZ_CHECK(accepted == 0 || accepted == 1);
        FUZZ_CHECK((accepted == 1) ==
                   fuzz_support::select_name(e->get()->d_name, pattern.c_str(),
                                             prefix.c_str()));
    }

    FUZZ_CHECK(compare(a, a) == 0);
    FUZZ_CHECK(compare(b, b) == 0);
    const int ab = compare(a, b);
    const int ba = compare(b, a);
    FUZZ_CHECK(ab >= -1 && ab <= 1);
    FUZZ_CHECK(ba == -ab);
    FUZZ_CHECK(ab == expected_order(name_a.c_str(), name_b.c_str()));
    return 0;
}
