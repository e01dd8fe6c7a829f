// The three calls' selections over a listing view.

#include "core/listing_view.h"

#include <cstring>

#include "core/archive_names.h"

namespace sysmgrcmi::core {

const char *ListingView::underscore(size_t i) const {
    return list_ != nullptr ? strchr(list_[i]->d_name, '_')
                            : bytes_ + names_[i].name + names_[i].underscore;
}

const char *ListingView::nth_selected(uint32_t instance) const {
    uint32_t seen = 0;
    for (size_t i = 0; i < count_; ++i) {
        const char *n = name(i);
        if (passes_current_patterns(n, underscore(i)) && ++seen == instance)
            return n;
    }
    return nullptr;
}

size_t ListingView::select_alphabetical(const char *&first) const {
    size_t selected = 0;
    size_t best = count_;
    for (size_t i = 0; i < count_; ++i) {
        const char *n = name(i);
        if (!passes_current_patterns(n, underscore(i))) continue;
        ++selected;
        if (best == count_) {
            best = i;
            continue;
        }
        // alphasort's order; a stable sort keeps ties in reading order.
        const int order = strcoll(n, name(best));
        if (order < 0 || (order == 0 && rank(i) < rank(best))) best = i;
    }
    first = best != count_ ? name(best) : nullptr;
    return selected;
}

}  // namespace sysmgrcmi::core
