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
// The caller may close the instance's descriptor (closefrom, daemonising,
// dup2 over it) and open anything at its number, an eventfd, an epoll, a
// timerfd, a signalfd or an inotify instance of its own among them (all of
// one anonymous inode).  A descriptor the library did not open is never
// read, written or closed, so the instance is recognised as follows:
//   - the library's record: it made an instance at that number, in this
//     process (a forked child's copy is closed unread, once proven, below);
//   - at every call that relies on the watch: the descriptor's status shows
//     the anonymous inode the instance had, its open file carries the
//     library's mark, O_APPEND (which means nothing to inotify) beside
//     O_NONBLOCK, and before it is read it answers FIONREAD, as only an
//     inotify instance of these kinds does.  The mark belongs to an open
//     file, not to a number: a descriptor opened anew has none, and the
//     library sets it on nothing but its own instance;
//   - where the mark is gone (the caller set the flags of a descriptor it
//     took for its own), in a forked child, and before the library closes
//     the instance or changes its watches: /proc/self/fdinfo of the
//     descriptor names an inotify instance, non-blocking, whose watches are
//     exactly the library's: the anchor on the root directory (never
//     removed, so that the instance stays named when the core directory's
//     watch goes with its directory) and the core directory's (until the
//     kernel removes it), each with the number, inode, device and events
//     it had when the library set it.
// A descriptor that fails any of these is given up without being touched
// (the listing goes, and the next reading makes a new instance); where
// fdinfo cannot be read, the watch is not made.  Only a caller that set
// O_APPEND on a non-blocking inotify instance of its own at that number
// (and could as well copy the library's watches) could pass for it.
//
// inotify cannot vouch, and the watch is not used, where:
//   - inotify_init1 or inotify_add_watch fails (no inotify, its limits
//     reached, no /proc);
//   - the directory lies on a file system whose changes made elsewhere it
//     does not see: NFS, SMB/CIFS, FUSE, 9P, Ceph, AFS, Coda, cluster file
//     systems (GFS2, OCFS2, Lustre, GPFS) and the like;
//   - the process turned it off (SYSMGRCMI_CORE_WATCH=off in the
//     environment at its first core call: sysmgrcmi.h).
#pragma once

#include "core/core_state.h"

namespace sysmgrcmi::core {

class DirectoryNames;

// A new core call (or another use of the watch): a proof of the instance
// from an earlier one no longer holds.
void begin_watch_use();

// Whether the process lets the library watch at all (its environment, read
// once, and the tests' control).
bool watching_allowed();

// Closes the instance unless it is for dir.
void release_watch_unless_for(const char *dir);

// An instance of this process for dir (made when there is none); false
// when none can be had.
bool open_watch(const char *dir);

// Makes the instance watch the directory open as dir_fd (of status
// opened), for a reading about to begin from it, after reading and
// dropping every event queued; false when inotify cannot vouch for it
// (then the instance is closed, or given up when it is not ours).
bool watch_before_reading(int dir_fd, const DirStatus &opened);

// Whether the watch is this process's and watches the directory of status.
bool watch_vouches_for(const DirStatus &status);

enum class WatchNews {
    kNothing,  // no event of the directory's names or of the directory
    kApplied,  // names came or went, and names was brought up to date
    kLost,     // events lost, the directory itself changed, moved or gone,
               // or a change names cannot take in place
    kUnread,   // the queue could not be read to its end, or the descriptor
               // is not the instance
};

// Reads every event queued and applies the events of names to names (null:
// drops them); stops when the queue is empty.
WatchNews read_watch(DirectoryNames *names);

// Closes the instance (once proven ours; else gives it up untouched).
void close_watch();

}  // namespace sysmgrcmi::core
