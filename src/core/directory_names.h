// One reading of the core directory, as a listing view gives it
// (listing_view.h): the names that pass the filter's fixed tests, in
// catalogue order, each with its place in the reading and its first '_',
// and GETNEXT's walk keys over them in the walk's order.  Every call then
// applies its own patterns to them as filename_select would.
//
// A reading is sorted once, on keys read once per name (catalogue_key.h).
// A kept reading can also take a name added to the directory or removed
// from it in place (kept_listing.h says when), as a new reading would list
// it, or refuse to when it cannot be sure to:
//   - where names tie in catalogue order the reading's own order decides,
//     and a new reading's order of a name that came or went is not known:
//     a reading with ties takes no change, and a name that would tie is
//     refused;
//   - a name without a second '_' beside one of process-name length 0
//     leaves the catalogue order without a strict order (only scandir's own
//     sort gives its answer): such a reading is no reading, and a name that
//     would make one is refused.
// After a change in place, ranks no longer tell the reading order of
// names that tie in alphabetical order (the URI's), which the view then
// reports (ListingView::ranks_decide_ties).
//
// The names and the walk keys are each held in a counted B+ tree
// (counted_tree.h), so that a name that comes or goes costs O(log N): its
// place found by a binary search, no other name moved or re-pointed.  The
// names' bytes lie in one block, the names in catalogue order after a
// reading and each one that came at its end; a name that went leaves its
// bytes, and the block is laid out anew (the live names moved to a block
// twice their size) only when it is full, so that a byte costs O(1)
// amortised.
//
// Held by value, process-wide (core_state.h) or for one call
// (call_listing.h): no constructor or destructor runs; release() frees
// its blocks.
#pragma once

#include <dirent.h>

#include <cstddef>
#include <cstdint>

#include "core/counted_tree.h"
#include "core/listing_view.h"
#include "toolbox/archive_name.h"

namespace sysmgrcmi::core {

class DirectoryNames {
public:
    bool held() const { return held_; }
    ListingView view() const;

    // Reads every name of stream (from its start) and sorts them; false
    // when the reading, an allocation or the order fails, holding nothing
    // (the caller then lists as scandir would).  Counted as a reading.
    bool read(DIR *stream);
    // Lets the names go (their bytes' block is kept for the next reading).
    void clear();
    void release();

    // A name of the directory that came or went; false when the change
    // cannot be made in place (the reading must then be let go).  A name
    // that does not pass the fixed tests changes nothing, nor does adding
    // a name held or removing one not held.
    bool add(const char *name);
    bool remove(const char *name);

    // Names held; names changed in place since the reading.
    size_t count() const { return names_.size(); }
    bool changed() const { return changed_; }

private:
    // A bytes block for at least needed bytes, its contents let go.
    bool grow_bytes(size_t needed);
    // Room for needed more bytes at the block's end: the live names moved
    // to a new block when the block is full; false when it cannot be had.
    bool reserve_bytes(size_t needed);
    // The place among the names of the first name not before name in
    // catalogue order.
    size_t lower_bound(const char *name) const;
    // GETNEXT's reading of a name at offset (its first '_' at underscore),
    // as the walk reads every name (key_walk): whether its patterns list it,
    // and its walk entry when the walk can key it.
    bool walk_entry_of(uint32_t offset, uint32_t underscore, WalkEntry &entry,
                       bool &listed) const;
    // The place in the walk of the first entry not before entry.
    size_t walk_place(const WalkEntry &entry) const;

    char *bytes_ = nullptr;
    size_t byte_count_ = 0, byte_capacity_ = 0, dead_bytes_ = 0;
    CountedTree<ListedName> names_;
    CountedTree<WalkEntry> walk_;
    size_t getnext_listed_ = 0;
    // Names of the two kinds that must not meet (archive_name.h's
    // NameLengthKind), and the next rank to give.
    size_t no_second_underscore_ = 0, zero_length_ = 0;
    uint32_t next_rank_ = 0;
    bool ties_ = false;
    bool changed_ = false;
    bool held_ = false;
};

}  // namespace sysmgrcmi::core
