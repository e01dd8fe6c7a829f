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

// Counts every reading of the core directory (this file's and scandir's),
// for tests that check when a listing was reused; and every reading of the
// watch's events.
void count_directory_reading();
uint64_t directory_readings();
uint64_t watch_event_readings();

// Tests only: with reuse off, every call lists the directory itself as
// scandir would and the kept listing is neither used nor touched.
void set_listing_reuse_for_testing(bool on);

// Tests only: sets the 2 s by which a reading must follow the directory's
// last change: shorter (the test then waits out the clock tick itself), or
// longer than any test takes, so that a directory just written stays
// unsettled however slow the machine.
void set_settle_margin_for_testing(int64_t nanoseconds);

// Tests only: the watch off (the settled rule alone, as where inotify
// cannot vouch), or made to fail; an overflow found at the next reading of
// the events.  Turning it off lets a watched listing and the watch go.
struct WatchFaultsForTesting {
    bool init_fails = false;    // inotify_init1
    bool add_fails = false;     // inotify_add_watch
    bool remote = false;        // every directory on a network file system
    bool fdinfo_fails = false;  // /proc/self/fdinfo cannot be read
};
void set_directory_watch_for_testing(bool on);
void set_watch_faults_for_testing(const WatchFaultsForTesting &faults);
void overflow_watch_for_testing();
// Tests only: the events queued now are read and dropped unseen at the next
// reading of the events, as if their changes had made none (a change the
// watch did not see).
void hide_watch_events_for_testing();
// The instance's descriptor, or -1.
int watch_descriptor_for_testing();
// Tests only: the next core call reads the process's setting of the watch
// (SYSMGRCMI_CORE_WATCH) again, as the first call of a process does.
void reread_watch_setting_for_testing();
// Tests only: lets the kept listing and the watch go, as a call on another
// directory does.
void release_kept_listing_for_testing();

}  // namespace sysmgrcmi::core
