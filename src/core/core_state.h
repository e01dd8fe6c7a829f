// The core catalogue's process-wide state, all of it: the filter's two
// patterns, the chosen archive's path and process name, the URI parser's
// buffer, the kept listing of the core directory and the watch on it.
// Zero-filled at load (constinit: no constructor runs, nothing is opened);
// no lock (the core calls must not overlap within one process).  Each
// call overwrites what it uses; a returned pointer stays valid until the
// next call that writes the same buffer.
#pragma once

#include <sys/types.h>

#include <cstdint>

#include "core/directory_names.h"
#include "sysmgrcmi.h"
#include "sysmgrcmi/platform/wire.h"

namespace sysmgrcmi::core {

// What one status of the core directory's path shows.
struct DirStatus {
    uint64_t device;
    uint64_t inode;
    int64_t mtime_ns;
    int64_t ctime_ns;

    bool operator==(const DirStatus &) const = default;
};

// What later calls compare the directory's status with: a status taken
// when the kept listing was the directory's listing, and whether it was
// settled then (its times at least 2 s older than the moment it was
// taken, so that any later change stamps other times).
struct Baseline {
    DirStatus status;
    bool settled;
};

// The kept listing (kept_listing.h) and what it was read under, and
// whether the watch vouches for it (else the directory was settled when
// it was read, and it answers only while the status shows the baseline).
struct KeptListing {
    DirectoryNames names;
    char dir[SYSMGRCMI_DIR_PATH_SIZE];
    Baseline baseline;
    uid_t uid;
    gid_t gid;
    bool watched;
};

// One watch of the instance as /proc/self/fdinfo names it: its number and
// the inode and device the kernel printed for it when the library set it.
struct WatchName {
    int wd;
    uint64_t inode;   // fdinfo's ino:
    uint32_t device;  // fdinfo's sdev: (the kernel's own encoding)
};

// The inotify instance that watches the kept listing's directory
// (directory_watch.h says how it is told from a descriptor the library did
// not open): open only in the process that made it, for one directory path
// text, and read only inside core calls.
struct DirectoryWatch {
    bool open;
    bool watching;  // wd watches the directory device/inode
    int fd;
    int wd;
    pid_t pid;  // the process that made fd
    // fd's own status when it was made: any other file at that number is
    // not the instance.
    uint64_t fd_device;
    uint64_t fd_inode;
    // The directory's status when it was watched.
    uint64_t device;
    uint64_t inode;
    // The watches as fdinfo named them when the library set them: the
    // anchor (the root directory, never removed) and the directory's.
    WatchName anchor;
    WatchName named;
    // The core call in which fdinfo last showed that fd is the instance,
    // and the one in which its status and mark last did.
    uint64_t proven_in_call;
    uint64_t checked_in_call;
    char dir[SYSMGRCMI_DIR_PATH_SIZE];
};

// Whether the watch is used, and the tests' controls of it.
struct WatchControls {
    // The process's own setting (SYSMGRCMI_CORE_WATCH), read at the first
    // core call that would make a watch.
    bool setting_read;
    bool setting_off;
    bool off;            // never watch (the settled rule alone)
    bool init_fails;     // inotify_init1 fails
    bool add_fails;      // inotify_add_watch fails
    bool remote;         // every directory seems on a network file system
    bool fdinfo_fails;   // /proc/self/fdinfo cannot be read
    bool overflow_next;  // the next reading of events finds an overflow
};

struct CoreState {
    // filename_select's patterns: a substring every accepted name holds,
    // and the text that must follow its first '_'.
    char filename_pattern[SYSMGRCMI_PROC_NAME_SIZE];
    char filename_id_prefix[10];
    // The chosen archive's path (GET, GETNEXT and the URI's answer) and
    // the process name parsed from it (GET and GETNEXT).
    char core_file_path[SYSMGRCMI_CORE_PATH_SIZE];
    char core_proc_name[SYSMGRCMI_PROC_NAME_SIZE];
    // The URI parser's buffer, rebuilt at every URI call.
    uint8_t core_uri_buf[URIPARSE_BUFFER_SIZE];
    KeptListing kept;
    DirectoryWatch watch;
    WatchControls watch_controls;
    // Every reading of the core directory, counted for the tests; and the
    // tests' controls: reuse off, and the cut of the 2 s settling margin.
    uint64_t readings;
    uint64_t event_readings;  // of the watch's queue
    // Counts the core calls (and the other uses of the watch: unloading,
    // the tests' controls), so that a proof of the watch holds for one.
    uint64_t calls;
    bool reuse_off;
    int64_t settle_margin_cut_ns;
};

extern constinit CoreState core_state;

}  // namespace sysmgrcmi::core
