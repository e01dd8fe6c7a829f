// The inotify watch on the core directory (directory_watch.h).

#include "core/directory_watch.h"

#include <fcntl.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "core/directory_names.h"

namespace sysmgrcmi::core {
namespace {

// The names' events, and the directory's own: its times and mode
// (IN_ATTRIB), its removal or move.  IN_IGNORED, IN_Q_OVERFLOW and
// IN_UNMOUNT come unasked.  A listing holds names alone: no event of a
// file's contents is asked for.
constexpr uint32_t kWatchMask = IN_CREATE | IN_DELETE | IN_MOVED_FROM |
                                IN_MOVED_TO | IN_ATTRIB | IN_DELETE_SELF |
                                IN_MOVE_SELF | IN_ONLYDIR | IN_EXCL_UNLINK;

// Changes taken in place by one reading of the events: past it, reading the
// directory again costs less.
constexpr size_t kMostChangesInPlace = 256;

// Reads of the queue in one call before it is taken as lost (a queue
// refilled as fast as it is read).
constexpr int kMostReads = 4096;

// File systems whose changes made by another host, or by a daemon behind
// them, no local inotify watch sees (statfs f_type, linux/magic.h).
constexpr uint32_t kUnwatchedFileSystems[] = {
    0x6969,      // NFS
    0x517B,      // SMB
    0xFF534D42,  // CIFS
    0xFE534D42,  // SMB2
    0x65735546,  // FUSE (and virtiofs)
    0x01021997,  // 9P
    0x00C36400,  // Ceph
    0x5346414F,  // AFS
    0x6B414653,  // kAFS
    0x73757245,  // Coda
    0x564C,      // NCP
    0x01161970,  // GFS2
    0x7461636F,  // OCFS2
    0x0BD00BD0,  // Lustre
    0x47504653,  // GPFS
    0x13661366,  // OrangeFS
    0x786F4256,  // VirtualBox shared folders
};

bool watched_file_system(int dir_fd) {
    if (core_state.watch_controls.remote) return false;
    struct statfs fs;
    if (fstatfs(dir_fd, &fs) != 0) return false;
    const auto type = static_cast<uint32_t>(fs.f_type);
    for (const uint32_t unwatched : kUnwatchedFileSystems)
        if (type == unwatched) return false;
    return true;
}

// Whether fd is still the instance made.
bool still_the_instance(const DirectoryWatch &w) {
    struct stat st;
    return fstat(w.fd, &st) == 0 &&
           static_cast<uint64_t>(st.st_dev) == w.fd_device &&
           static_cast<uint64_t>(st.st_ino) == w.fd_inode;
}

// Gives the instance up without closing it: the descriptor is not ours.
void forget_watch() {
    core_state.watch.open = false;
    core_state.watch.watching = false;
}

}  // namespace

void close_watch() {
    DirectoryWatch &w = core_state.watch;
    if (w.open && still_the_instance(w)) (void)close(w.fd);
    forget_watch();
}

void release_watch_unless_for(const char *dir) {
    const DirectoryWatch &w = core_state.watch;
    if (w.open && (strcmp(w.dir, dir) != 0 || core_state.watch_controls.off))
        close_watch();
}

// Whether the instance is open, this process's and still the descriptor it
// was; lets it go when it is not.
bool watch_is_ours() {
    DirectoryWatch &w = core_state.watch;
    if (!w.open) return false;
    if (w.pid != getpid()) {
        // A forked child's copy: closed unread, so that the parent's events
        // stay the parent's.
        close_watch();
        return false;
    }
    if (!still_the_instance(w)) {
        forget_watch();
        return false;
    }
    return true;
}

bool open_watch(const char *dir) {
    DirectoryWatch &w = core_state.watch;
    if (watch_is_ours()) return true;
    const size_t length = strlen(dir);
    if (core_state.watch_controls.off || length >= sizeof w.dir) return false;
    if (core_state.watch_controls.init_fails) {
        errno = EMFILE;
        return false;
    }
    const int fd = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (fd < 0) return false;
    struct stat st;
    if (fstat(fd, &st) != 0) {
        (void)close(fd);
        return false;
    }
    w.open = true;
    w.watching = false;
    w.fd = fd;
    w.wd = -1;
    w.pid = getpid();
    w.fd_device = static_cast<uint64_t>(st.st_dev);
    w.fd_inode = static_cast<uint64_t>(st.st_ino);
    memcpy(w.dir, dir, length + 1);
    return true;
}

bool watch_before_reading(int dir_fd, const DirStatus &opened) {
    DirectoryWatch &w = core_state.watch;
    // The events of an earlier watch or reading go: the reading about to
    // begin supersedes them.
    if (!w.open || !watched_file_system(dir_fd) ||
        read_watch(nullptr) == WatchNews::kUnread) {
        close_watch();
        return false;
    }
    if (w.watching && (w.device != opened.device || w.inode != opened.inode)) {
        (void)inotify_rm_watch(w.fd, w.wd);
        w.watching = false;
    }
    if (!w.watching) {
        char path[32];
        (void)snprintf(path, sizeof path, "/proc/self/fd/%d", dir_fd);
        int wd = -1;
        if (core_state.watch_controls.add_fails)
            errno = ENOSPC;
        else
            wd = inotify_add_watch(w.fd, path, kWatchMask);
        if (wd < 0) {
            close_watch();
            return false;
        }
        w.wd = wd;
        w.watching = true;
        w.device = opened.device;
        w.inode = opened.inode;
    }
    return true;
}

bool watch_vouches_for(const DirStatus &status) {
    const DirectoryWatch &w = core_state.watch;
    return watch_is_ours() && w.watching && w.device == status.device &&
           w.inode == status.inode;
}

WatchNews read_watch(DirectoryNames *names) {
    DirectoryWatch &w = core_state.watch;
    ++core_state.event_readings;
    bool lost = false, applied = false;
    size_t changes = 0;
    if (core_state.watch_controls.overflow_next) {
        core_state.watch_controls.overflow_next = false;
        lost = true;
    }
    alignas(struct inotify_event) char buffer[4096];
    for (int reads = 0; reads < kMostReads; ++reads) {
        const ssize_t got = read(w.fd, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0 && errno == EAGAIN)
            return lost      ? WatchNews::kLost
                   : applied ? WatchNews::kApplied
                             : WatchNews::kNothing;
        if (got <= 0) return WatchNews::kUnread;
        for (ssize_t at = 0; at < got;) {
            struct inotify_event event;
            if (got - at < static_cast<ssize_t>(sizeof event))
                return WatchNews::kUnread;
            memcpy(&event, buffer + at, sizeof event);
            const char *name = buffer + at + sizeof event;
            at += static_cast<ssize_t>(sizeof event + event.len);
            if (at > got) return WatchNews::kUnread;
            if ((event.mask & IN_Q_OVERFLOW) != 0) {
                lost = true;
                continue;
            }
            // An earlier watch's, taken off.
            if (event.wd != w.wd || !w.watching) continue;
            if ((event.mask & IN_IGNORED) != 0) {
                w.watching = false;
                lost = true;
                continue;
            }
            if ((event.mask & (IN_DELETE_SELF | IN_MOVE_SELF | IN_UNMOUNT)) !=
                    0 ||
                event.len == 0 || name[0] == '\0') {
                // The directory's own (its mode, owner or times among them).
                lost = true;
                continue;
            }
            const bool came = (event.mask & (IN_CREATE | IN_MOVED_TO)) != 0;
            const bool went = (event.mask & (IN_DELETE | IN_MOVED_FROM)) != 0;
            // Else a name's own status (IN_ATTRIB): not the listing's.
            if (!came && !went) continue;
            applied = true;
            if (lost || names == nullptr) continue;
            if (++changes > kMostChangesInPlace ||
                !(came ? names->add(name) : names->remove(name)))
                lost = true;
        }
    }
    return WatchNews::kUnread;
}

}  // namespace sysmgrcmi::core
