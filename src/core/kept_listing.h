// The listing of the core directory that outlives a call while the
// directory provably has not changed, or has changed only as the listing
// was told (directory_names.h holds a reading; directory_watch.h the
// inotify watch).
//
// One listing is kept process-wide (core_state.h) and answers a later call
// only while the call asks for the same directory path text, one status of
// that path at the call shows the same device and inode, and the process
// has the same effective user and group; and then either
//   - the watch vouches for it: an inotify watch on that very directory,
//     made by this process and set before the listing was read, whose
//     every event since has been read and applied to the listing (a name
//     that came is added at its catalogue place and among the walk keys, a
//     name that went is removed) or has nothing to do with the names; and
//     the status also shows the modification and change times (nanoseconds)
//     of the baseline, a status taken when the listing was the directory's.
//     Events are read after the call's status, and a change is queued
//     before the call that made it returns: when the queue is empty, every
//     change completed by then has been applied.  After applying events the
//     call takes the status again and reads the queue once more; only when
//     that finds nothing does the new status become the baseline.  Anything
//     else (a lost event, the directory's own mode, owner or times, its move
//     or removal, a name the listing cannot place for sure, times that
//     moved with no event) lets the listing go, and the call reads the
//     directory again under the same watch;
//   - or the baseline is settled and the status shows it: its times were at
//     least 2 s older (by CLOCK_REALTIME) than the moment it was taken, and
//     the listing was the directory's then.  A change made after that
//     moment would stamp the directory later than that, on any clock tick
//     or time-stamp granularity up to 2 s, so the times can only stay equal
//     while nothing changed.  Such a call needs no event read.  Where
//     inotify cannot vouch (directory_watch.h) this is the only way a
//     listing is kept: it is read only while the directory is settled (its
//     times at least 2 s older than the start of the reading), and kept
//     when its times are the same just after the reading.
// A directory read for a call that cannot be vouched for afterwards is
// listed for the call alone; one that is not settled where inotify cannot
// vouch is listed as the filter and order would list it (scandir,
// call_listing.h), as is every case where the reading, the sort or an
// allocation fails.
#pragma once

#include <cstdint>

#include "core/directory_names.h"

namespace sysmgrcmi::core {

// The names of the core directory for one call: the kept listing when it
// may be reused, else a listing read now (kept for later calls when the
// watch or the settled rule vouches for it, else read into read_for_call,
// which the caller releases); null when the call must list the directory
// itself.
const DirectoryNames *reusable_names(const char *dir,
                                     DirectoryNames &read_for_call);

// How much older than the moment a status is taken the directory's times
// must be for the status to be settled (the test control may change it).
inline constexpr int64_t kSettleMarginNs = 2'000'000'000;

// Counts every reading of the core directory (this file's and scandir's),
// which the tests read to check when a listing was reused.
void count_directory_reading();

// Lets the kept listing and the watch go, as a call on another directory
// does (and unloading the library).
void release_kept_listing();

}  // namespace sysmgrcmi::core
