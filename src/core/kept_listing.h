// Listings of the core directory that outlive a call while the directory
// provably has not changed.
//
// A listing is read into DirectoryNames: the names that pass the filter's
// fixed tests, in catalogue order, each with its place in the reading and
// its first '_', and GETNEXT's names in the walk's order.  Every call then
// applies its own patterns to them as filename_select would.  One such
// listing is kept process-wide and reused by later calls only while:
//   - the call asks for the same directory path text, and one status of
//     that path at the call shows the same device, inode, modification and
//     change time (nanoseconds) as when it was read, and the process has
//     the same effective user and group;
//   - it was read while the directory was settled: its times, taken just
//     before and just after the reading, were equal and at least 2 s older
//     than the start of the reading by CLOCK_REALTIME.  A change made after
//     the reading began would stamp the directory later than that, on any
//     clock tick or time-stamp granularity up to 2 s, so the times can only
//     stay equal while nothing changed.
// A directory that is not settled is listed for the call alone, as the
// filter and order would list it (scandir); so is every case where the
// reading, the sort or an allocation fails.
#pragma once

#include <cstddef>
#include <cstdint>

#include "core/core_walk.h"

namespace sysmgrcmi::core {

class DirectoryNames {
public:
    struct Entry {
        uint32_t name;        // offset in bytes
        uint32_t rank;        // place in the reading
        uint32_t underscore;  // offset of the first '_' in the name
    };

    // GET: the instance-th (1-based) name in catalogue order that passes
    // the current patterns, or null.
    const char *nth_selected(uint32_t instance) const;
    // URI: how many names pass the current patterns; first is the one
    // alphasort puts first (ties in the reading's order).
    size_t select_alphabetical(const char *&first) const;
    // GETNEXT: how many names its patterns list, and the keyable ones in
    // the walk's order.
    size_t getnext_listed() const { return getnext_listed_; }
    const WalkKey *walk() const { return walk_; }
    size_t walk_count() const { return walk_count_; }

    // Reads dir; null when the reading, an allocation or the sort cannot be
    // done (the caller then lists as scandir would).
    static DirectoryNames *read(const char *dir);
    static void release(DirectoryNames *names);

private:
    const char *name_of(const Entry &e) const { return bytes_ + e.name; }

    char *bytes_ = nullptr;
    Entry *entries_ = nullptr;
    size_t count_ = 0;
    WalkKey *walk_ = nullptr;
    size_t walk_count_ = 0;
    size_t getnext_listed_ = 0;
};

// The names of the core directory for one call: the kept listing when it
// may be reused, else a listing read now when the directory is settled
// (kept for later calls when it stayed settled through the reading); null
// when the call must list the directory itself.
class CallListing {
public:
    CallListing() = default;
    ~CallListing();
    CallListing(const CallListing &) = delete;
    CallListing &operator=(const CallListing &) = delete;

    const DirectoryNames *prepare(const char *dir);

private:
    DirectoryNames *own_ = nullptr;  // read for this call alone
};

// Counts every reading of the core directory (this file's and scandir's),
// for tests that check when a listing was reused.
void count_directory_reading();
uint64_t directory_readings();

// Tests only: with reuse off, every call lists the directory itself as
// scandir would and the kept listing is neither used nor touched.
void set_listing_reuse_for_testing(bool on);

// Tests only: shortens the 2 s by which a reading must follow the
// directory's last change (the test then waits out the clock tick itself).
void set_settle_margin_for_testing(int64_t nanoseconds);

}  // namespace sysmgrcmi::core
