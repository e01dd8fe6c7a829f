// The inotify watch on the core directory that vouches for a kept listing
// (kept_listing.h says how it is used).
//
// One instance at a time (core_state.h), made by the first core call that
// reads the directory and kept while the calls ask for the same directory
// path text: opened O_CLOEXEC | O_NONBLOCK, read only inside core calls,
// closed when a call asks for another path.  Its watch is set on the very
// directory a reading has open (through /proc/self/fd, so that no rename of
// the path can put it on another) before the reading begins, and the
// events of any earlier watch or reading are read and dropped first.
//
// inotify cannot vouch, and the watch is not used, where:
//   - inotify_init1 or inotify_add_watch fails (no inotify, its limits
//     reached, no /proc);
//   - the directory lies on a file system whose changes made elsewhere it
//     does not see: NFS, SMB/CIFS, FUSE, 9P, Ceph, AFS, Coda, cluster file
//     systems (GFS2, OCFS2, Lustre, GPFS) and the like;
//   - the process is not the one that made it (a forked child shares its
//     queue with the parent: the child closes its copy unread);
//   - the descriptor no longer is the instance it was (the caller closed
//     and reused it).
#pragma once

#include <cstdint>

#include "core/core_state.h"

namespace sysmgrcmi::core {

class DirectoryNames;

// Closes the instance unless it is for dir.
void release_watch_unless_for(const char *dir);

// An instance of this process for dir (made when there is none); false
// when none can be had.
bool open_watch(const char *dir);

// Makes the instance watch the directory open as dir_fd (of status
// opened), for a reading about to begin from it, after reading and
// dropping every event queued; false when inotify cannot vouch for it
// (then the instance is closed).
bool watch_before_reading(int dir_fd, const DirStatus &opened);

// Whether the watch is this process's and watches the directory of status.
bool watch_vouches_for(const DirStatus &status);

enum class WatchNews {
    kNothing,  // no event of the directory's names or of the directory
    kApplied,  // names came or went, and names was brought up to date
    kLost,     // events lost, the directory itself changed, moved or gone,
               // or a change names cannot take in place
    kUnread,   // the queue could not be read to its end
};

// Reads every event queued and applies the events of names to names (null:
// drops them); stops when the queue is empty.
WatchNews read_watch(DirectoryNames *names);

// Closes the instance.
void close_watch();

}  // namespace sysmgrcmi::core
