// The core catalogue's process-wide state, all of it: the filter's two
// patterns, the chosen archive's path and process name, the URI parser's
// buffer and the kept listing of the core directory.  Zero-filled at load;
// no lock (the core calls must not overlap within one process).  Each
// call overwrites what it uses; a returned pointer stays valid until the
// next call that writes the same buffer.
#pragma once

#include <sys/types.h>

#include <cstdint>

#include "sysmgrcmi/platform/wire.h"

namespace sysmgrcmi::core {

class DirectoryNames;

// What one status of the core directory's path shows.
struct DirStatus {
    uint64_t device;
    uint64_t inode;
    int64_t mtime_ns;
    int64_t ctime_ns;

    bool operator==(const DirStatus &) const = default;
};

// The kept listing (kept_listing.h) and what it was read under.
struct KeptListing {
    DirectoryNames *names;
    char dir[100];
    DirStatus status;
    uid_t uid;
    gid_t gid;
};

struct CoreState {
    // filename_select's patterns: a substring every accepted name holds,
    // and the text that must follow its first '_'.
    char filename_pattern[100];
    char filename_id_prefix[10];
    // The chosen archive's path (GET, GETNEXT and the URI's answer) and
    // the process name parsed from it (GET and GETNEXT).
    char core_file_path[256];
    char core_proc_name[100];
    // The URI parser's buffer, rebuilt at every URI call.
    uint8_t core_uri_buf[URIPARSE_BUFFER_SIZE];
    KeptListing kept;
    // Every reading of the core directory, counted for the tests; and the
    // tests' controls: reuse off, and the cut of the 2 s settling margin.
    uint64_t readings;
    bool reuse_off;
    int64_t settle_margin_cut_ns;
};

extern constinit CoreState core_state;

}  // namespace sysmgrcmi::core
