// What one core call reads of the core directory, whichever listing gives
// it: the names in the listing's order, each with its first '_' and its
// place in the reading, and GETNEXT's walk keys in the walk's order.  The
// kept listing (kept_listing.h) gives every name that passes the filter's
// fixed tests, in catalogue order; a fresh scandir listing
// (call_listing.h) gives the names the call's patterns select, in the
// call's order; so every name of a view passes the fixed tests.  Either way
// GET, GETNEXT and the URI resolution apply the current patterns to the view's
// names as filename_select would, so each answers by the one path below.
#pragma once

#include <dirent.h>

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "toolbox/archive_name.h"

namespace sysmgrcmi::core {

// One name of the kept listing.
struct ListedName {
    uint32_t name;        // offset of its bytes
    uint32_t rank;        // place in the reading
    uint32_t underscore;  // offset of the first '_' in the name
};

class ListingView {
public:
    ListingView() = default;
    // The kept listing's names.
    ListingView(const char *bytes, const ListedName *names, size_t count)
        : bytes_(bytes), names_(names), count_(count) {}
    // A scandir listing's names: each has a '_' (the filter's), and its
    // place in the listing is its rank.
    ListingView(struct dirent *const *list, size_t count)
        : list_(list), count_(count) {}

    // GETNEXT's part: how many names its patterns list, and the keys of
    // those the walk can key, in the walk's order.
    void set_walk(const WalkKey *walk, size_t walk_count,
                  size_t getnext_listed) {
        walk_ = walk;
        walk_count_ = walk_count;
        getnext_listed_ = getnext_listed;
    }

    // Whether names that tie in alphabetical order stand in the reading's
    // order, as their ranks say; not after names came or went in place
    // (directory_names.h).
    void set_ranks_decide_ties(bool decide) { ranks_decide_ties_ = decide; }
    bool ranks_decide_ties() const { return ranks_decide_ties_; }

    size_t count() const { return count_; }
    // Calls visit(i, name, first '_', rank) for each name in order until it
    // returns false; which listing lies beneath is asked once, not per name.
    template <typename Visit>
    void each(Visit &&visit) const {
        if (list_ != nullptr) {
            for (size_t i = 0; i < count_; ++i) {
                const char *n = list_[i]->d_name;
                if (!visit(i, n, strchr(n, '_'), static_cast<uint32_t>(i)))
                    return;
            }
            return;
        }
        for (size_t i = 0; i < count_; ++i) {
            const ListedName &e = names_[i];
            const char *n = bytes_ + e.name;
            if (!visit(i, n, n + e.underscore, e.rank)) return;
        }
    }

    // GET: the instance-th (1-based) name in the view's order that passes
    // the current patterns, or null.
    const char *nth_selected(uint32_t instance) const;
    // URI: how many names pass the current patterns; first is the one
    // alphasort puts first (ties by rank).  tied, when given, is set when
    // two of them tie in alphabetical order, so that a rank decided.
    size_t select_alphabetical(const char *&first, bool *tied = nullptr) const;
    // GETNEXT.
    size_t getnext_listed() const { return getnext_listed_; }
    const WalkKey *walk() const { return walk_; }
    size_t walk_count() const { return walk_count_; }

private:
    struct dirent *const *list_ = nullptr;
    const char *bytes_ = nullptr;
    const ListedName *names_ = nullptr;
    size_t count_ = 0;
    const WalkKey *walk_ = nullptr;
    size_t walk_count_ = 0;
    size_t getnext_listed_ = 0;
    bool ranks_decide_ties_ = true;
};

}  // namespace sysmgrcmi::core
