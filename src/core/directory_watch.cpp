// The inotify watch on the core directory (directory_watch.h).

#include "core/directory_watch.h"

#include <fcntl.h>
#include <sys/inotify.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/directory_names.h"
#include "toolbox/ownership.h"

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

// Reads of the queue in one reading before it is taken as unread.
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

// The library's mark on its own instance: O_APPEND, which means nothing to
// inotify, beside O_NONBLOCK.  Flags belong to the open file, so no
// descriptor opened anew carries the mark.
constexpr int kMarkFlags = O_NONBLOCK | O_APPEND;

// The anchor: a watch on the root directory, which is never removed, so
// that the instance is still named by its watches when the directory's
// watch goes with its directory.  It asks for no event that can come.
constexpr char kAnchorPath[] = "/";
constexpr uint32_t kAnchorMask = IN_DELETE_SELF | IN_ONLYDIR;

// The events a watch line of fdinfo shows, whatever else a kernel's
// version prints beside them.
uint32_t shown_events(uint32_t mask) {
    return mask & IN_ALL_EVENTS;
}

// One watch line of fdinfo: "inotify wd:%x ino:%lx sdev:%x mask:%x ...".
struct WatchLine {
    int wd;
    uint64_t inode;
    uint32_t device;
    uint32_t mask;
};

// What /proc/self/fdinfo/<fd> shows of an inotify instance.
struct FdInfo {
    bool nonblocking;
    bool has_inode;
    uint64_t inode;  // "ino:", the descriptor's own inode
    size_t watch_count;
    WatchLine watches[2];
};

// Reads a number in base (8, 10 or 16) at p, moving p past it; false when
// no digit is there or it does not fit 64 bits.
bool read_number(const char *&p, unsigned base, uint64_t &out) {
    uint64_t value = 0;
    const char *start = p;
    for (;; ++p) {
        unsigned digit;
        if (*p >= '0' && *p <= '9')
            digit = static_cast<unsigned>(*p - '0');
        else if (base == 16 && *p >= 'a' && *p <= 'f')
            digit = static_cast<unsigned>(*p - 'a' + 10);
        else
            break;
        if (digit >= base || value > (UINT64_MAX - digit) / base) return false;
        value = value * base + digit;
    }
    out = value;
    return p != start;
}

// The number after key in line (up to end), in base.
bool field(const char *line, const char *end, const char *key, unsigned base,
           uint64_t &out) {
    const size_t key_length = strlen(key);
    for (const char *p = line; p + key_length <= end; ++p) {
        if (memcmp(p, key, key_length) != 0 ||
            (p != line && p[-1] != ' ' && p[-1] != '\t'))
            continue;
        p += key_length;
        return read_number(p, base, out);
    }
    return false;
}

// Parses one line of fdinfo into info; false for a line an instance of the
// library's cannot show (more watch lines than it sets, a malformed one).
bool parse_line(const char *line, const char *end, FdInfo &info) {
    uint64_t v = 0;
    if (strncmp(line, "flags:", 6) == 0) {
        const char *p = line + 6;
        while (*p == '\t' || *p == ' ') ++p;
        if (!read_number(p, 8, v)) return false;
        info.nonblocking = (v & O_NONBLOCK) != 0;
        return true;
    }
    if (strncmp(line, "ino:", 4) == 0) {
        const char *p = line + 4;
        while (*p == '\t' || *p == ' ') ++p;
        if (!read_number(p, 10, info.inode)) return false;
        info.has_inode = true;
        return true;
    }
    if (strncmp(line, "inotify ", 8) != 0) return true;
    if (info.watch_count == sizeof info.watches / sizeof info.watches[0])
        return false;
    WatchLine &w = info.watches[info.watch_count++];
    uint64_t wd = 0, device = 0, mask = 0;
    if (!field(line, end, "wd:", 16, wd) || wd > INT32_MAX ||
        !field(line, end, "ino:", 16, w.inode) ||
        !field(line, end, "sdev:", 16, device) || device > UINT32_MAX ||
        !field(line, end, "mask:", 16, mask) || mask > UINT32_MAX)
        return false;
    w.wd = static_cast<int>(wd);
    w.device = static_cast<uint32_t>(device);
    w.mask = static_cast<uint32_t>(mask);
    return true;
}

// Reads /proc/self/fdinfo/<fd>; false when it cannot be read whole or shows
// what no instance of the library's shows.
bool read_fdinfo(int fd, FdInfo &info) {
    if (core_state.watch_controls.fdinfo_fails) return false;
    char path[40];
    (void)snprintf(path, sizeof path, "/proc/self/fdinfo/%d", fd);
    ScopedFd file(open(path, O_RDONLY | O_CLOEXEC));
    if (!file.valid()) return false;
    // An instance with the library's two watches shows some 300 bytes.
    char text[2048];
    size_t length = 0;
    for (;;) {
        const ssize_t got =
            read(file.get(), text + length, sizeof text - 1 - length);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) return false;
        if (got == 0) break;
        length += static_cast<size_t>(got);
        if (length == sizeof text - 1) return false;
    }
    text[length] = '\0';
    info = FdInfo{};
    for (const char *line = text; *line != '\0';) {
        const char *end = strchr(line, '\n');
        if (end == nullptr) end = line + strlen(line);
        if (!parse_line(line, end, info)) return false;
        line = *end == '\n' ? end + 1 : end;
    }
    return true;
}

bool names(const WatchLine &line, const WatchName &name, uint32_t mask) {
    return line.wd == name.wd && line.inode == name.inode &&
           line.device == name.device &&
           shown_events(line.mask) == shown_events(mask);
}

// Whether fdinfo shows fd as the instance, proven once per call: an
// inotify instance, non-blocking, of the descriptor's own inode, whose
// watches are the anchor and (until the kernel removes it with its
// directory) the directory's, each as it was set, and no other.
bool proven(DirectoryWatch &w) {
    if (w.proven_in_call == core_state.calls) return true;
    FdInfo info;
    if (!read_fdinfo(w.fd, info) || !info.nonblocking ||
        (info.has_inode && info.inode != w.fd_inode))
        return false;
    bool anchor = false, named = false;
    for (size_t i = 0; i < info.watch_count; ++i) {
        const WatchLine &line = info.watches[i];
        if (!anchor && names(line, w.anchor, kAnchorMask))
            anchor = true;
        else if (!named && w.watching && names(line, w.named, kWatchMask))
            named = true;
        else
            return false;
    }
    if (!anchor) return false;
    w.proven_in_call = core_state.calls;
    return true;
}

// What fdinfo shows of watch wd of the instance just made or proven in
// this call: how later proofs name it.
bool learn(const DirectoryWatch &w, int wd, WatchName &out) {
    FdInfo info;
    if (!read_fdinfo(w.fd, info)) return false;
    for (size_t i = 0; i < info.watch_count; ++i)
        if (info.watches[i].wd == wd) {
            out = {wd, info.watches[i].inode, info.watches[i].device};
            return true;
        }
    return false;
}

// Whether fd is a file of the instance's own inode.
bool same_file(const DirectoryWatch &w) {
    struct stat st;
    return fstat(w.fd, &st) == 0 &&
           static_cast<uint64_t>(st.st_dev) == w.fd_device &&
           static_cast<uint64_t>(st.st_ino) == w.fd_inode;
}

// Whether the library's mark is on fd.
bool marked(const DirectoryWatch &w) {
    const int flags = fcntl(w.fd, F_GETFL);
    return flags >= 0 && (flags & kMarkFlags) == kMarkFlags;
}

bool mark(int fd) {
    return fcntl(fd, F_SETFL, kMarkFlags) == 0;
}

// Gives the instance up without touching it: the descriptor is not ours.
void forget_watch() {
    core_state.watch.open = false;
    core_state.watch.watching = false;
}

// Whether the instance is open, this process's and still the descriptor it
// was (directory_watch.h); gives it up, untouched, when it is not.
bool watch_is_ours() {
    DirectoryWatch &w = core_state.watch;
    if (!w.open) return false;
    if (w.checked_in_call == core_state.calls) return true;
    if (!same_file(w)) {
        forget_watch();
        return false;
    }
    if (w.pid != getpid()) {
        // A forked child's copy: closed unread, so that the parent's events
        // stay the parent's.
        if (proven(w)) (void)close(w.fd);
        forget_watch();
        return false;
    }
    // The mark gone (the caller set the flags of a descriptor it took for
    // its own): fdinfo decides, and the mark goes back on the instance.
    if (w.proven_in_call == core_state.calls || marked(w) ||
        (proven(w) && mark(w.fd))) {
        w.checked_in_call = core_state.calls;
        return true;
    }
    forget_watch();
    return false;
}

// Closes the instance, this process's copy of it, once proven.
void close_proven() {
    DirectoryWatch &w = core_state.watch;
    if (w.open && same_file(w) && proven(w)) (void)close(w.fd);
    forget_watch();
}

}  // namespace

void begin_watch_use() {
    ++core_state.calls;
    (void)watching_allowed();
}

bool watching_allowed() {
    WatchControls &c = core_state.watch_controls;
    if (!c.setting_read) {
        c.setting_read = true;
        const char *setting = getenv("SYSMGRCMI_CORE_WATCH");
        c.setting_off = setting != nullptr && (strcmp(setting, "off") == 0 ||
                                               strcmp(setting, "0") == 0);
    }
    return !c.off && !c.setting_off;
}

void close_watch() {
    close_proven();
}

void release_watch_unless_for(const char *dir) {
    const DirectoryWatch &w = core_state.watch;
    if (w.open && (strcmp(w.dir, dir) != 0 || !watching_allowed()))
        close_watch();
}

bool open_watch(const char *dir) {
    DirectoryWatch &w = core_state.watch;
    if (watch_is_ours()) return true;
    const size_t length = strlen(dir);
    if (!watching_allowed() || length >= sizeof w.dir) return false;
    if (core_state.watch_controls.init_fails) {
        errno = EMFILE;
        return false;
    }
    ScopedFd fd(inotify_init1(IN_NONBLOCK | IN_CLOEXEC));
    struct stat st;
    if (!fd.valid() || fstat(fd.get(), &st) != 0 || !mark(fd.get()))
        return false;
    const int anchor = inotify_add_watch(fd.get(), kAnchorPath, kAnchorMask);
    if (anchor < 0) return false;
    w.open = true;
    w.watching = false;
    w.fd = fd.get();
    w.wd = -1;
    w.pid = getpid();
    w.fd_device = static_cast<uint64_t>(st.st_dev);
    w.fd_inode = static_cast<uint64_t>(st.st_ino);
    w.proven_in_call = w.checked_in_call = core_state.calls;
    memcpy(w.dir, dir, length + 1);
    // Where fdinfo cannot name the instance, it could not be told from
    // another descriptor later: no watch.
    if (!learn(w, anchor, w.anchor)) {
        forget_watch();
        return false;
    }
    (void)fd.release();
    return true;
}

bool watch_before_reading(int dir_fd, const DirStatus &opened) {
    DirectoryWatch &w = core_state.watch;
    // Changed only once proven ours; the events of an earlier watch or
    // reading go: the reading about to begin supersedes them.
    if (!watch_is_ours() || !proven(w)) {
        forget_watch();
        return false;
    }
    if (!watched_file_system(dir_fd) ||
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
        if (wd < 0 || !learn(w, wd, w.named)) {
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
    if (!watch_is_ours()) return WatchNews::kUnread;
    // What an inotify instance answers (an eventfd, an epoll, a timerfd or
    // a signalfd would not).
    int queued = 0;
    if (ioctl(w.fd, FIONREAD, &queued) != 0) {
        forget_watch();
        return WatchNews::kUnread;
    }
    if (queued == 0) return lost ? WatchNews::kLost : WatchNews::kNothing;
    // The bytes queued when asked: what comes later is read by the next
    // reading (a call reads the queue again after its status).
    bool anchor_gone = false;
    auto left = static_cast<size_t>(queued);
    alignas(struct inotify_event) char buffer[4096];
    for (int reads = 0; left > 0; ++reads) {
        if (reads == kMostReads) return WatchNews::kUnread;
        const ssize_t got = read(w.fd, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0 && errno == EAGAIN) break;
        if (got <= 0) return WatchNews::kUnread;
        left = static_cast<size_t>(got) >= left
                   ? 0
                   : left - static_cast<size_t>(got);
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
            if (event.wd == w.anchor.wd) {
                anchor_gone = anchor_gone || (event.mask & IN_IGNORED) != 0;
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
    if (anchor_gone) {
        // The instance can no longer be named: it goes now.
        close_watch();
        return WatchNews::kUnread;
    }
    return lost      ? WatchNews::kLost
           : applied ? WatchNews::kApplied
                     : WatchNews::kNothing;
}

}  // namespace sysmgrcmi::core
