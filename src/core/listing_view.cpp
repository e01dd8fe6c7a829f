// GET's and the URI resolution's selections over a listing view.

#include "core/listing_view.h"

#include <cstring>

#include "core/core_state.h"
#include "toolbox/archive_name.h"

namespace sysmgrcmi::core {
namespace {

// Whether a view's name, its first '_' at underscore, passes the current
// patterns.
bool passes(const char *name, const char *underscore) {
    return archive_passes_patterns(name, underscore,
                                   core_state.filename_pattern,
                                   core_state.filename_id_prefix);
}

}  // namespace

const char *ListingView::nth_selected(uint32_t instance) const {
    uint32_t seen = 0;
    const char *chosen = nullptr;
    each([&](size_t, const char *n, const char *u, uint32_t) {
        if (passes(n, u) && ++seen == instance) chosen = n;
        return chosen == nullptr;
    });
    return chosen;
}

size_t ListingView::select_alphabetical(const char *&first, bool *tied) const {
    size_t selected = 0;
    const char *best = nullptr;
    uint32_t best_rank = 0;
    each([&](size_t, const char *n, const char *u, uint32_t rank) {
        if (!passes(n, u)) return true;
        ++selected;
        // alphasort's order; a stable sort keeps ties in reading order.
        int order = 0;
        if (best != nullptr && (order = strcoll(n, best)) == 0 &&
            tied != nullptr)
            *tied = true;
        if (best == nullptr || order < 0 || (order == 0 && rank < best_rank)) {
            best = n;
            best_rank = rank;
        }
        return true;
    });
    first = best;
    return selected;
}

}  // namespace sysmgrcmi::core
