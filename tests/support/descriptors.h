// Open descriptors of this process, for the checks that a call left the
// descriptor table as it found it.
#pragma once

#include <dirent.h>

#include <cstddef>

namespace testing_support {

// Entries of /proc/self/fd, not counting the one this count holds open.
inline size_t open_fd_count() {
    size_t n = 0;
    if (DIR *d = opendir("/proc/self/fd")) {
        while (const dirent *e = readdir(d))
            if (e->d_name[0] != '.') ++n;
        closedir(d);
        --n;
    }
    return n;
}

}  // namespace testing_support
