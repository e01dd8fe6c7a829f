// How cores prune removes an archive it listed, and never another file.
//
// There is no removal by descriptor: unlinkat removes whatever bears the
// name at that moment, so a file renamed over the archive just after its
// last check would go in its place.  The archive is therefore first moved
// aside, atomically, to a private name in the same directory (aside_name:
// a hidden name without "tar.gz", which neither the library's filter nor
// the front ends' strict reading ever lists, so that watchers see the
// archive go and nothing else), the file now under that name is checked
// against what was listed, and only then is that name removed.  A file
// that is not the one listed goes back to its name, never over a file that
// took the name meanwhile: then it stays under the private name, and the
// answer says where.  The stop signals wait while a file is under that
// name.
#pragma once

#include <sys/stat.h>

#include <cstdint>
#include <optional>
#include <string>

namespace swmgmt {

int64_t nanoseconds(const struct timespec &t);
int64_t now_nanoseconds();

// Its contents or status changed within the last 2 s: a modification or
// change time from 2 s before now to 2 s after it (a clock a little ahead
// of the file system's).
bool changed_lately(const struct stat &st, int64_t now);

// Dated in the future: a modification or change time more than 2 s after
// now (taken while the clock was ahead, or set ahead), and not changed
// lately.  Such an archive is no more being written than any other; it is
// kept, told as dated in the future, until the clock passes its time.  The
// time ahead (the modification time's, if it is ahead), in seconds.
std::optional<int64_t> dated_ahead(const struct stat &st, int64_t now);

// Neither changed lately nor dated in the future.
bool settled(const struct stat &st, int64_t now);

// The private name of the n-th removal of this process.
std::string aside_name(unsigned n);

struct Removal {
    bool removed = false;
    std::string why;  // when it stays: why, in words
};

// Removes the archive name of the directory dir_fd if it is still the file
// listed (device, inode, mode, size, modification and change times) and
// settled; otherwise, or when it cannot be removed, leaves it (or what now
// bears its name) in place and says why.
Removal remove_listed(int dir_fd, const std::string &name,
                      const struct stat &listed);

}  // namespace swmgmt
