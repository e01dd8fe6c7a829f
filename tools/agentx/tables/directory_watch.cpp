#include "tables/directory_watch.h"

#include <sys/inotify.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

namespace agentx {

namespace {

// Everything that changes what a reading of the directory shows.  Opening
// and reading it (as the reading itself does) is left out.
constexpr uint32_t kEvents =
    IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO | IN_MODIFY |
    IN_CLOSE_WRITE | IN_ATTRIB | IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR;

}  // namespace

bool DirectoryWatch::start(const std::string &path, dev_t dev, ino_t ino) {
    stop();
    sysmgrcmi::ScopedFd fd(inotify_init1(IN_CLOEXEC | IN_NONBLOCK));
    if (!fd.valid()) return false;
    const int wd = inotify_add_watch(fd.get(), path.c_str(), kEvents);
    if (wd < 0) return false;
    fd_ = std::move(fd);
    wd_ = wd;
    path_ = path;
    dev_ = dev;
    ino_ = ino;
    return true;
}

void DirectoryWatch::stop() {
    // Closing the instance drops its watch.
    fd_.reset();
    wd_ = -1;
    path_.clear();
}

bool DirectoryWatch::watching(const std::string &path, dev_t dev,
                              ino_t ino) const {
    return fd_.valid() && path == path_ && dev == dev_ && ino == ino_;
}

bool DirectoryWatch::changed() {
    if (!fd_.valid()) return true;
    bool any = false;
    // Big enough for several events with the longest names.
    alignas(struct inotify_event) char buffer[16 * 1024];
    for (;;) {
        const ssize_t n = read(fd_.get(), buffer, sizeof buffer);
        if (n > 0) {
            any = true;
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        // EAGAIN: the queue is empty.  Any other failure tells nothing.
        if (n < 0 && errno != EAGAIN) any = true;
        return any;
    }
}

}  // namespace agentx
