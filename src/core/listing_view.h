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

#include "core/counted_tree.h"
#include "toolbox/archive_name.h"

namespace sysmgrcmi::core {

// One name of the kept listing.
struct ListedName {
    uint32_t name;        // offset of its bytes
    uint32_t rank;        // place in the reading
    uint32_t underscore;  // offset of the first '_' in the name
};

// One walk key of the kept listing, its name's bytes at offset name.
struct WalkEntry {
    uint32_t name;
    uint32_t module;
    uint16_t proc;  // offset of the process name in the name
    uint8_t length;
};

// Three-way comparison of a walk key's place (module, process-name length,
// process name) with (module, length, text).
inline int compare_walk_place(const WalkKey &k, uint32_t module, size_t length,
                              const char *text) {
    return compare_walk_places(k.module, k.length, k.proc, module, length,
                               text);
}

class ListingView {
public:
    ListingView() = default;
    // Names of a reading, in an array (one name, as a reading keys it).
    ListingView(const char *bytes, const ListedName *names, size_t count)
        : bytes_(bytes), names_(names), count_(count) {}
    // The kept listing's names.
    ListingView(const char *bytes, const CountedTree<ListedName> *names)
        : bytes_(bytes), tree_(names), count_(names->size()) {}
    // A scandir listing's names: each has a '_' (the filter's), and its
    // place in the listing is its rank.
    ListingView(struct dirent *const *list, size_t count)
        : list_(list), count_(count) {}

    // GETNEXT's part: how many names its patterns list, and the keys of
    // those the walk can key, in the walk's order (an array, or the kept
    // listing's tree over its bytes).
    void set_walk(const WalkKey *walk, size_t walk_count,
                  size_t getnext_listed) {
        walk_ = walk;
        walk_count_ = walk_count;
        getnext_listed_ = getnext_listed;
    }
    void set_walk(const CountedTree<WalkEntry> *walk, size_t getnext_listed) {
        walk_tree_ = walk;
        walk_count_ = walk->size();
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
        if (tree_ != nullptr) {
            tree_->each_from(0, [&](size_t i, const ListedName &e) {
                const char *n = bytes_ + e.name;
                return visit(i, n, n + e.underscore, e.rank);
            });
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

    // GETNEXT: how many names its patterns list; its walk keys, in the
    // walk's order, by their place among them.
    size_t getnext_listed() const { return getnext_listed_; }
    size_t walk_count() const { return walk_count_; }
    // The key at place i (below walk_count()); a kept listing's key says
    // nothing of the listing's order (position 0).
    WalkKey walk_at(size_t i) const {
        if (walk_tree_ == nullptr) return walk_[i];
        return key_of(walk_tree_->at(i));
    }
    // The place of the first key whose place is not before (module,
    // length, text), or (after) after it.
    size_t walk_place(uint32_t module, size_t length, const char *text,
                      bool after) const {
        const auto before = [&](const WalkKey &k) {
            const int order = compare_walk_place(k, module, length, text);
            return after ? order <= 0 : order < 0;
        };
        if (walk_tree_ != nullptr)
            return walk_tree_->partition_point(
                [&](const WalkEntry &e) { return before(key_of(e)); });
        size_t low = 0, high = walk_count_;
        while (low < high) {
            const size_t mid = low + (high - low) / 2;
            if (before(walk_[mid]))
                low = mid + 1;
            else
                high = mid;
        }
        return low;
    }

private:
    WalkKey key_of(const WalkEntry &e) const {
        const char *name = bytes_ + e.name;
        return {name, name + e.proc, e.module, e.length, 0};
    }

    struct dirent *const *list_ = nullptr;
    const char *bytes_ = nullptr;
    const ListedName *names_ = nullptr;
    const CountedTree<ListedName> *tree_ = nullptr;
    size_t count_ = 0;
    const WalkKey *walk_ = nullptr;
    const CountedTree<WalkEntry> *walk_tree_ = nullptr;
    size_t walk_count_ = 0;
    size_t getnext_listed_ = 0;
    bool ranks_decide_ties_ = true;
};

}  // namespace sysmgrcmi::core
