// The core out of a core archive (tar.gz), into a memory file: never
// written to disk, never more than a cap.
#pragma once

#include <cstdint>
#include <string>

#include "toolbox/ownership.h"

namespace crash {

struct CoreImage {
    // A memory file (memfd) holding the core, once there is one.
    sysmgrcmi::ScopedFd fd;
    std::string member;     // its member name (core.<pid>)
    uint64_t size = 0;      // bytes in the memory file
    uint64_t declared = 0;  // the member's size as its header says
    // The archive ended before the member did (a cut gzip or tar stream):
    // the image holds what could be read, and why it stopped.
    bool cut = false;
    std::string cut_reason;

    int descriptor() const { return fd.get(); }
    void clear() {
        fd.reset();
        member.clear();
        size = declared = 0;
        cut = false;
        cut_reason.clear();
    }
};

// Reads the core member of the tar.gz that archive_fd names (read with
// pread from its start: the descriptor's offset is neither used nor
// moved, and it stays the caller's).  The member is the first regular
// file named core.<digits>, or else core or core.<anything>.  "" on
// success; else why not, with nothing held: not a regular file, not a
// tar.gz, no core member, a member larger than max_bytes (by its header
// before anything is copied, and the copy stops there whatever the
// header said), or a memory file that cannot be had.
std::string read_core_archive(int archive_fd, uint64_t max_bytes,
                              CoreImage &out);

}  // namespace crash
