#include "common/events/folder_watch.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <utility>

namespace front_end::events {

namespace {

// IN_OPEN and IN_CLOSE_NOWRITE tell a file published whole (a link: no one
// opens it under its name) from one just made to be written (open(O_CREAT):
// IN_CREATE, then at once IN_OPEN), and a reader from a writer.
constexpr uint32_t kEvents = IN_CREATE | IN_OPEN | IN_MODIFY | IN_CLOSE_WRITE |
                             IN_CLOSE_NOWRITE | IN_MOVED_TO | IN_MOVED_FROM |
                             IN_DELETE | IN_DELETE_SELF | IN_MOVE_SELF |
                             IN_ONLYDIR;

// How often the folder is checked to be still there at its path.
constexpr long long kCheckMs = 1000;

}  // namespace

bool FolderWatch::start(const std::string &path) {
    stop();
    sysmgrcmi::ScopedFd folder(
        open(path.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    struct stat st {};
    if (!folder.valid() || fstat(folder.get(), &st) != 0) return false;
    sysmgrcmi::ScopedFd fd(inotify_init1(IN_CLOEXEC | IN_NONBLOCK));
    if (!fd.valid()) return false;
    // On the very folder opened, whatever is renamed onto its path since;
    // by its path where there is no /proc, then checked to be the same.
    const std::string self = "/proc/self/fd/" + std::to_string(folder.get());
    if (inotify_add_watch(fd.get(), self.c_str(), kEvents) < 0) {
        struct stat again {};
        if (inotify_add_watch(fd.get(), path.c_str(), kEvents) < 0 ||
            stat(path.c_str(), &again) != 0 || again.st_dev != st.st_dev ||
            again.st_ino != st.st_ino)
            return false;
    }
    // The names, read after the watch is set.
    const int listing =
        openat(folder.get(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (listing < 0) return false;
    sysmgrcmi::DirPtr dir(fdopendir(listing));
    if (!dir) {
        (void)close(listing);
        return false;
    }
    std::set<std::string> names;
    while (const dirent *d = readdir(dir.get()))
        if (strcmp(d->d_name, ".") != 0 && strcmp(d->d_name, "..") != 0)
            names.insert(d->d_name);
    fd_ = std::move(fd);
    folder_ = std::move(folder);
    dev_ = st.st_dev;
    ino_ = st.st_ino;
    path_ = path;
    names_ = std::move(names);
    checked_ms_ = -1;
    return true;
}

void FolderWatch::stop() {
    fd_.reset();
    folder_.reset();
    path_.clear();
    names_.clear();
    pending_.clear();
}

namespace {

// The size of the regular file name in the folder, or -1.
off_t size_in(int folder, const std::string &name) {
    struct stat st {};
    if (fstatat(folder, name.c_str(), &st, 0) != 0 || !S_ISREG(st.st_mode))
        return -1;
    return st.st_size;
}

}  // namespace

void FolderWatch::came(const std::string &name, std::vector<FolderEvent> &out) {
    const off_t size = size_in(folder_.get(), name);
    if (size >= 0) out.push_back({FolderEvent::kCame, name, size});
}

void FolderWatch::apply(uint32_t mask, const std::string &name,
                        long long now_ms, std::vector<FolderEvent> &out) {
    const int folder = folder_.get();
    if (mask & (IN_DELETE | IN_MOVED_FROM)) {
        names_.erase(name);
        pending_.erase(name);
        out.push_back({FolderEvent::kWent, name});
        return;
    }
    if (mask & (IN_CREATE | IN_MOVED_TO)) {
        // A rename over a name replaces the file that had it.
        if ((mask & IN_MOVED_TO) && names_.count(name) != 0)
            out.push_back({FolderEvent::kWent, name});
        names_.insert(name);
        out.push_back({FolderEvent::kNamed, name});
        if ((mask & IN_MOVED_TO) && rules_.renamed_at_once) {
            pending_.erase(name);
            came(name, out);
            return;
        }
        // Complete as it is unless someone opens it (IN_OPEN follows an
        // open(O_CREAT) at once; a link is opened by no one).
        pending_[name] = {0, true, size_in(folder, name), now_ms};
        return;
    }
    if (mask & IN_CLOSE_WRITE) {
        Pending &p = pending_[name];
        p.opens = std::max(0, p.opens - 1);
        if (p.opens == 0) p = {0, true, size_in(folder, name), now_ms};
        return;
    }
    auto it = pending_.find(name);
    if (it == pending_.end()) return;  // a file told already, or not new
    Pending &p = it->second;
    if (mask & IN_OPEN) {
        ++p.opens;
        p.settling = false;
    } else if (mask & IN_MODIFY) {
        p.since_ms = now_ms;  // written again: it settles from now
    } else if (mask & IN_CLOSE_NOWRITE) {
        p.opens = std::max(0, p.opens - 1);
        // A reader went and no writer is left: it settles from now.
        if (p.opens == 0 && !p.settling)
            p = {0, true, size_in(folder, name), now_ms};
    }
}

void FolderWatch::read_again(long long now_ms, std::vector<FolderEvent> &out) {
    std::set<std::string> now;
    const int listing =
        openat(folder_.get(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    sysmgrcmi::DirPtr dir(listing >= 0 ? fdopendir(listing) : nullptr);
    if (!dir) {
        if (listing >= 0) (void)close(listing);
        out.push_back({FolderEvent::kLost, {}});
        return;
    }
    while (const dirent *d = readdir(dir.get()))
        if (strcmp(d->d_name, ".") != 0 && strcmp(d->d_name, "..") != 0)
            now.insert(d->d_name);
    for (auto it = names_.begin(); it != names_.end();) {
        if (now.count(*it) != 0) {
            ++it;
            continue;
        }
        pending_.erase(*it);
        out.push_back({FolderEvent::kWent, *it});
        it = names_.erase(it);
    }
    const int folder = folder_.get();
    // What the lost events would have told of the files being written is
    // unknown: each settles from now, as if just closed.
    for (auto &[name, p] : pending_)
        p = {0, true, size_in(folder, name), now_ms};
    for (const std::string &name : now)
        if (names_.insert(name).second) {
            out.push_back({FolderEvent::kNamed, name});
            pending_[name] = {0, true, size_in(folder, name), now_ms};
        }
    out.push_back({FolderEvent::kLost, {}});
}

void FolderWatch::read_events(long long now_ms, std::vector<FolderEvent> &out) {
    alignas(struct inotify_event) char buffer[16 * 1024];
    while (fd_.valid()) {
        const ssize_t n = read(fd_.get(), buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            // EAGAIN: nothing more.  Any other failure tells nothing: the
            // folder is read again.
            if (n < 0 && errno != EAGAIN) read_again(now_ms, out);
            return;
        }
        for (ssize_t at = 0; at < n;) {
            struct inotify_event e;
            memcpy(&e, buffer + at, sizeof e);
            const char *text = buffer + at + sizeof e;
            const std::string name(text, strnlen(text, e.len));
            at += static_cast<ssize_t>(sizeof e + e.len);
            if (e.mask & IN_Q_OVERFLOW) {
                read_again(now_ms, out);
                continue;
            }
            if (e.mask &
                (IN_DELETE_SELF | IN_MOVE_SELF | IN_IGNORED | IN_UNMOUNT)) {
                stop();
                out.push_back({FolderEvent::kGone, {}});
                return;
            }
            if (!name.empty()) apply(e.mask, name, now_ms, out);
        }
    }
}

bool FolderWatch::folder_still_there() const {
    struct stat held {
    }, at_path{};
    return fstat(folder_.get(), &held) == 0 && held.st_nlink != 0 &&
           stat(path_.c_str(), &at_path) == 0 && S_ISDIR(at_path.st_mode) &&
           at_path.st_dev == dev_ && at_path.st_ino == ino_;
}

void FolderWatch::settle(long long now_ms, std::vector<FolderEvent> &out) {
    const int folder = folder_.get();
    for (auto it = pending_.begin(); it != pending_.end();) {
        Pending &p = it->second;
        if (!p.settling || now_ms - p.since_ms < rules_.settle_ms) {
            ++it;
            continue;
        }
        const off_t size = size_in(folder, it->first);
        if (size < 0) {
            it = pending_.erase(it);  // gone, or not a file: its own event
            continue;
        }
        if (size != p.size) {
            p.size = size;
            p.since_ms = now_ms;
            ++it;
            continue;
        }
        out.push_back({FolderEvent::kCame, it->first, size});
        it = pending_.erase(it);
    }
}

std::vector<FolderEvent> FolderWatch::poll(long long now_ms) {
    std::vector<FolderEvent> out;
    if (!fd_.valid()) return out;
    read_events(now_ms, out);
    if (!fd_.valid()) return out;
    if (checked_ms_ < 0 || now_ms - checked_ms_ >= kCheckMs) {
        checked_ms_ = now_ms;
        if (!folder_still_there()) {
            stop();
            out.push_back({FolderEvent::kGone, {}});
            return out;
        }
    }
    settle(now_ms, out);
    return out;
}

long long FolderWatch::next_due_ms() const {
    long long due = (checked_ms_ < 0 ? 0 : checked_ms_) + kCheckMs;
    for (const auto &[name, p] : pending_)
        if (p.settling) due = std::min(due, p.since_ms + rules_.settle_ms);
    return due;
}

}  // namespace front_end::events
