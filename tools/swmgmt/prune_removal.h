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
#include <string>

namespace swmgmt {

// An archive written to (or renamed, or its status changed) this recently
// may still be written.
inline constexpr int64_t kSettleNanoseconds = 2'000'000'000;

int64_t nanoseconds(const struct timespec &t);
int64_t now_nanoseconds();

// Neither its contents nor its status changed within the last 2 s (a time
// in the future counts as recent).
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
