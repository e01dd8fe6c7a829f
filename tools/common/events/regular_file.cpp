// The file is first taken with O_PATH, which opens nothing: no FIFO waits
// for a writer, no device driver runs, no lease is broken.  Only a regular
// file is then opened for reading, through /proc/self/fd, so that no rename
// between the check and the opening can put another file there; without
// /proc, by its path without blocking, and kept only when it is the same
// file.

#include "common/events/regular_file.h"

#include <fcntl.h>

#include <cerrno>
#include <cstring>

#include "toolbox/ownership.h"

namespace front_end {

int open_regular_file(const std::string &path, struct stat &st,
                      std::string &error) {
    const sysmgrcmi::ScopedFd where(open(path.c_str(), O_PATH | O_CLOEXEC));
    if (!where.valid() || fstat(where.get(), &st) != 0) {
        error = strerror(errno);
        return -1;
    }
    if (!S_ISREG(st.st_mode)) {
        error = "not a regular file";
        errno = EINVAL;
        return -1;
    }
    const std::string self = "/proc/self/fd/" + std::to_string(where.get());
    int opened = open(self.c_str(), O_RDONLY | O_CLOEXEC);
    if (opened < 0 && errno == ENOENT)
        opened =
            open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    sysmgrcmi::ScopedFd fd(opened);
    struct stat now {};
    if (!fd.valid() || fstat(fd.get(), &now) != 0) {
        error = strerror(errno);
        return -1;
    }
    if (now.st_dev != st.st_dev || now.st_ino != st.st_ino ||
        !S_ISREG(now.st_mode)) {
        error = "replaced while it was opened";
        errno = ESTALE;
        return -1;
    }
    st = now;
    return fd.release();
}

}  // namespace front_end
