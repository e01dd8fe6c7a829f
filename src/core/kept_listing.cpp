// The one listing of the core directory kept between calls, and when it
// may answer (kept_listing.h).

#include "core/kept_listing.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <ctime>
#include <utility>

#include "core/core_state.h"
#include "core/directory_watch.h"
#include "toolbox/ownership.h"

namespace sysmgrcmi::core {
namespace {

// Readings of the events in one call before the listing is let go: each
// after the first follows events the one before applied.
constexpr int kMostEventReadings = 4;

int64_t nanoseconds_of(const struct timespec &t) {
    return static_cast<int64_t>(t.tv_sec) * 1'000'000'000 + t.tv_nsec;
}

int64_t now_ns() {
    struct timespec now;
    (void)clock_gettime(CLOCK_REALTIME, &now);
    return nanoseconds_of(now);
}

DirStatus status_from(const struct stat &st) {
    return {static_cast<uint64_t>(st.st_dev), static_cast<uint64_t>(st.st_ino),
            nanoseconds_of(st.st_mtim), nanoseconds_of(st.st_ctim)};
}

bool status_of(const char *dir, DirStatus &out) {
    struct stat st;
    if (stat(dir, &st) != 0 || !S_ISDIR(st.st_mode)) return false;
    out = status_from(st);
    return true;
}

bool status_of_open(int fd, DirStatus &out) {
    struct stat st;
    if (fstat(fd, &st) != 0 || !S_ISDIR(st.st_mode)) return false;
    out = status_from(st);
    return true;
}

bool same_directory(const DirStatus &a, const DirStatus &b) {
    return a.device == b.device && a.inode == b.inode;
}

// Whether status, taken at taken_ns (by CLOCK_REALTIME, just before it),
// shows times old enough that any later change stamps the directory with
// other times: at least the margin (2 s) older.
bool settled_at(const DirStatus &status, int64_t taken_ns) {
    const int64_t settled_before =
        taken_ns - (kSettleMarginNs - core_state.settle_margin_cut_ns);
    return status.mtime_ns <= settled_before &&
           status.ctime_ns <= settled_before;
}

// Lets the kept listing go; its blocks stay for a reading of the same
// directory in this call (reusable_names lets them go otherwise).
void drop_kept(bool keep_blocks = false) {
    if (keep_blocks)
        core_state.kept.names.clear();
    else
        core_state.kept.names.release();
    core_state.kept.watched = false;
}

// Keeps the listing read into kept.names, for dir.
const DirectoryNames *keep(const char *dir, const Baseline &baseline,
                           bool watched) {
    KeptListing &kept = core_state.kept;
    memcpy(kept.dir, dir, strlen(dir) + 1);
    kept.baseline = baseline;
    kept.uid = geteuid();
    kept.gid = getegid();
    kept.watched = watched;
    return &kept.names;
}

// Brings names, the listing of the watched directory, up to date with the
// watch's events, status being a status of dir (the watched directory)
// taken at taken_ns, before the events are read.  On true, names is the
// directory's listing as of the last reading of the events, and baseline
// what later calls compare with: baseline itself when no event came and
// status shows it (an unchanged kept listing); else a status taken after
// the last events applied, with no event read after it.  fresh: names was
// just read (baseline is not yet one).
bool catch_up(const char *dir, DirectoryNames &names, Baseline &baseline,
              DirStatus status, int64_t taken_ns, bool fresh) {
    const DirStatus watched = status;
    for (int round = 0; round < kMostEventReadings; ++round) {
        switch (read_watch(&names)) {
            case WatchNews::kLost:
            case WatchNews::kUnread:
                return false;
            case WatchNews::kNothing:
                if (status != baseline.status) {
                    // Times that moved while no event came: a change on
                    // its way, or one the watch did not see.
                    if (round == 0 && !fresh) return false;
                    baseline.status = status;
                    baseline.settled = false;
                }
                // Nothing came after status was taken: names is the
                // listing as of then.
                baseline.settled =
                    baseline.settled || settled_at(status, taken_ns);
                return true;
            case WatchNews::kApplied:
                break;
        }
        DirStatus again;
        taken_ns = now_ns();
        if (!status_of(dir, again) || !same_directory(again, watched))
            return false;
        status = again;
    }
    return false;
}

// The kept listing, when it may answer this call on dir (before: the
// call's status of dir, taken at taken_ns).
const DirectoryNames *kept_names(const char *dir, const DirStatus &before,
                                 int64_t taken_ns) {
    KeptListing &kept = core_state.kept;
    if (strcmp(kept.dir, dir) != 0 || kept.uid != geteuid() ||
        kept.gid != getegid() || !same_directory(before, kept.baseline.status))
        return nullptr;
    // The settled rule, under the watch too.
    if (kept.baseline.settled && kept.baseline.status == before)
        return &kept.names;
    if (!kept.watched || !watch_vouches_for(kept.baseline.status) ||
        !catch_up(dir, kept.names, kept.baseline, before, taken_ns, false))
        return nullptr;
    return &kept.names;
}

enum class Watched { kRead, kFailed, kCannotVouch };

// Reads dir under the watch into the (empty) kept listing and keeps it, or
// hands it to the call in read_for_call.
Watched read_watched(const char *dir, const DirStatus &before,
                     const DirectoryNames *&names,
                     DirectoryNames &read_for_call) {
    if (!open_watch(dir)) return Watched::kCannotVouch;
    DirPtr stream(opendir(dir));
    DirStatus opened;
    if (stream == nullptr || !status_of_open(dirfd(stream.get()), opened) ||
        !same_directory(opened, before))
        return Watched::kFailed;
    if (!watch_before_reading(dirfd(stream.get()), opened))
        return Watched::kCannotVouch;
    DirectoryNames &kept = core_state.kept.names;
    if (!kept.read(stream.get())) return Watched::kFailed;
    stream.reset();
    DirStatus status;
    const int64_t taken_ns = now_ns();
    if (status_of(dir, status) && same_directory(status, opened)) {
        Baseline baseline{status, false};
        if (catch_up(dir, kept, baseline, status, taken_ns, true)) {
            names = keep(dir, baseline, true);
            return Watched::kRead;
        }
    }
    std::swap(kept, read_for_call);
    names = &read_for_call;
    return Watched::kRead;
}

// The settled rule, where inotify cannot vouch: reads dir when it is settled,
// and keeps the listing when it stayed settled through the reading.
const DirectoryNames *read_settled(const char *dir, const DirStatus &before,
                                   int64_t start,
                                   DirectoryNames &read_for_call) {
    if (!settled_at(before, start)) return nullptr;
    DirPtr stream(opendir(dir));
    if (stream == nullptr) return nullptr;
    DirectoryNames &kept = core_state.kept.names;
    if (!kept.read(stream.get())) return nullptr;
    stream.reset();
    DirStatus after;
    if (strlen(dir) < sizeof core_state.kept.dir && status_of(dir, after) &&
        after == before)
        return keep(dir, {before, true}, false);
    std::swap(kept, read_for_call);
    return &read_for_call;
}

}  // namespace

void count_directory_reading() {
    ++core_state.readings;
}

void release_kept_listing() {
    begin_watch_use();
    drop_kept();
    close_watch();
}

// When the library is unloaded (with a module that links it, unloaded by
// its host process), the kept listing and its watch go with it rather than
// stay behind in the host.
[[gnu::destructor]] static void release_at_unload() {
    release_kept_listing();
}

const DirectoryNames *reusable_names(const char *dir,
                                     DirectoryNames &read_for_call) {
    begin_watch_use();
    if (core_state.reuse_off) return nullptr;
    // An instance for another path text goes first.
    release_watch_unless_for(dir);
    const int64_t start = now_ns();
    DirStatus before;
    const bool have_status = status_of(dir, before);
    KeptListing &kept = core_state.kept;
    if (kept.names.held()) {
        if (have_status)
            if (const DirectoryNames *names = kept_names(dir, before, start))
                return names;
        drop_kept(have_status && strcmp(kept.dir, dir) == 0);
    }
    const DirectoryNames *names = nullptr;
    if (have_status) {
        switch (read_watched(dir, before, names, read_for_call)) {
            case Watched::kRead:
                break;
            case Watched::kFailed:
                names = nullptr;
                break;
            case Watched::kCannotVouch:
                names = read_settled(dir, before, start, read_for_call);
                break;
        }
    }
    if (!kept.names.held()) kept.names.release();
    return names;
}

}  // namespace sysmgrcmi::core
