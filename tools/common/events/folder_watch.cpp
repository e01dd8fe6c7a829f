/*
 * Turns inotify's raw events into arrivals, departures and losses for one folder. Each poll first
 * drains the descriptor, which updates the map of files waiting to settle, and then checks the
 * sizes of those that have waited long enough. Draining first matters: a write or removal already
 * queued postpones or cancels an arrival before it can be told. Starting again drops the old watch
 * and its waiting files.
 */
#include "folder_watch.h"

#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace events {

namespace {

// IN_ONLYDIR is a condition on the path rather than an event: adding the watch fails if it is not
// a folder.
constexpr uint32_t kEvents = IN_CLOSE_WRITE | IN_MOVED_TO | IN_MODIFY |
                             IN_DELETE | IN_MOVED_FROM | IN_DELETE_SELF |
                             IN_MOVE_SELF | IN_ONLYDIR;

// The size of the regular file at path, or -1.
off_t size_of(const std::string &path) {
    struct stat st {};
    if (stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return -1;
    return st.st_size;
}

}  // namespace

bool FolderWatch::start(const std::string &path) {
    stop();
    // The descriptor stays local until the watch is added, so a failure closes it and leaves fd_
    // empty, which watching() reports as false.
    sysmgrcmi::ScopedFd fd(inotify_init1(IN_CLOEXEC | IN_NONBLOCK));
    if (!fd.valid()) return false;
    if (inotify_add_watch(fd.get(), path.c_str(), kEvents) < 0) return false;
    fd_.emplace(fd.release());
    path_ = path;
    return true;
}

void FolderWatch::stop() {
    fd_.reset();
    path_.clear();
    pending_.clear();
}

void FolderWatch::read_events(long long now_ms, std::vector<FolderEvent> &out) {
    alignas(struct inotify_event) char buffer[16 * 1024];
    for (;;) {
        const ssize_t n = read(fd_->get(), buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            // EAGAIN: nothing more.  Any other failure tells nothing.
            if (n < 0 && errno != EAGAIN)
                out.push_back({FolderEvent::kLost, {}});
            return;
        }
        for (ssize_t at = 0; at < n;) {
            struct inotify_event e;
            // Copied out rather than read through a cast pointer; the record's name follows it
            // directly, padded with NULs that the string constructor stops at.
            memcpy(&e, buffer + at, sizeof e);
            const std::string name =
                e.len > 0 ? std::string(buffer + at + sizeof e) : std::string();
            at += static_cast<ssize_t>(sizeof e + e.len);
            if (e.mask & IN_Q_OVERFLOW) {
                out.push_back({FolderEvent::kLost, {}});
                continue;
            }
            if (e.mask & (IN_DELETE_SELF | IN_MOVE_SELF | IN_IGNORED)) {
                out.push_back({FolderEvent::kLost, {}});
                continue;
            }
            // An event without a name is about the folder itself, not a file in it.
            if (name.empty()) continue;
            if (e.mask & (IN_CLOSE_WRITE | IN_MOVED_TO)) {
                pending_[name] = {size_of(path_ + "/" + name), now_ms};
            } else if (e.mask & IN_MODIFY) {
                // Written again: it settles from now.
                auto it = pending_.find(name);
                if (it != pending_.end()) it->second.since_ms = now_ms;
            } else if (e.mask & (IN_DELETE | IN_MOVED_FROM)) {
                pending_.erase(name);
                out.push_back({FolderEvent::kWent, name});
            }
        }
    }
}

std::vector<FolderEvent> FolderWatch::poll(long long now_ms) {
    std::vector<FolderEvent> out;
    if (!fd_) return out;
    read_events(now_ms, out);
    for (auto it = pending_.begin(); it != pending_.end();) {
        Pending &p = it->second;
        // With a settle time of 2000, a file closed at 1000 is left alone at 2500 (1500 elapsed)
        // and checked at 3000; if its size differs then, the wait starts again from 3000.
        if (now_ms - p.since_ms < settle_ms_) {
            ++it;
            continue;
        }
        const off_t size = size_of(path_ + "/" + it->first);
        if (size < 0) {
            it = pending_.erase(it);  // gone, or not a file: its own event
            continue;
        }
        if (size != p.size) {
            p = {size, now_ms};
            ++it;
            continue;
        }
        out.push_back({FolderEvent::kCame, it->first, size});
        it = pending_.erase(it);
    }
    return out;
}

}  // namespace events
