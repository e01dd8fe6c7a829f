// Listings of the core directory that outlive a call while the directory
// provably has not changed.
//
// A listing is read into DirectoryNames: the names that pass the filter's
// fixed tests, in catalogue order, each with its place in the reading and
// its first '_', and GETNEXT's names in the walk's order.  Every call then
// applies its own patterns to them as filename_select would (listing_view.h).
// One such listing is kept process-wide (core_state.h) and reused by later
// calls only while:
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
// filter and order would list it (scandir, call_listing.h); so is every
// case where the reading, the sort or an allocation fails.
#pragma once

#include <cstddef>
#include <cstdint>

#include "core/listing_view.h"

namespace sysmgrcmi::core {

class NameReading;

class DirectoryNames {
public:
    // The names, their walk keys and GETNEXT's count.
    ListingView view() const;

    // Reads dir; null when the reading, an allocation or the sort cannot be
    // done (the caller then lists as scandir would).
    static DirectoryNames *read(const char *dir);
    static void release(DirectoryNames *names);

private:
    // The block of a read listing, with its walk keys behind it.
    static DirectoryNames *assemble(NameReading &reading);

    char *bytes_ = nullptr;
    ListedName *entries_ = nullptr;
    size_t count_ = 0;
    WalkKey *walk_ = nullptr;
    size_t walk_count_ = 0;
    size_t getnext_listed_ = 0;
};

// The names of the core directory for one call: the kept listing when it
// may be reused, else a listing read now when the directory is settled
// (kept for later calls when it stayed settled through the reading, else
// handed to the caller in read_for_call, to release); null when the call
// must list the directory itself.
const DirectoryNames *reusable_names(const char *dir,
                                     DirectoryNames *&read_for_call);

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
