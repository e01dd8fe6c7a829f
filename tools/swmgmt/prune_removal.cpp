#include "prune_removal.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>  // renameat2, RENAME_NOREPLACE
#include <cstring>
#include <ctime>

#include "common/settle_times.h"

namespace swmgmt {
namespace {

// How many private names this process has taken, and its id in them.
constinit unsigned aside_count = 0;
constinit pid_t aside_pid = 0;

bool same_file(const struct stat &a, const struct stat &b) {
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino &&
           a.st_mode == b.st_mode && a.st_size == b.st_size &&
           nanoseconds(a.st_mtim) == nanoseconds(b.st_mtim) &&
           nanoseconds(a.st_ctim) == nanoseconds(b.st_ctim);
}

// The same file after a rename, which changes its change time and nothing
// else that is compared.
bool same_file_moved(const struct stat &a, const struct stat &b) {
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino &&
           a.st_mode == b.st_mode && a.st_size == b.st_size &&
           nanoseconds(a.st_mtim) == nanoseconds(b.st_mtim);
}

// A file system that cannot promise RENAME_NOREPLACE answers EINVAL (a
// kernel without renameat2: ENOSYS).
bool no_noreplace(int e) {
    return e == EINVAL || e == ENOSYS;
}

// Renames name to the private name aside, never over a file there.  Where
// the file system cannot promise that, a plain rename once nothing bears
// the private name: only this process takes it.
bool move_aside(int dir_fd, const char *name, const char *aside) {
    if (renameat2(dir_fd, name, dir_fd, aside, RENAME_NOREPLACE) == 0)
        return true;
    if (!no_noreplace(errno)) return false;
    struct stat st {};
    if (fstatat(dir_fd, aside, &st, AT_SYMLINK_NOFOLLOW) == 0) {
        errno = EEXIST;
        return false;
    }
    return renameat(dir_fd, name, dir_fd, aside) == 0;
}

// Renames aside back to name, never over a file that took the name
// meanwhile (EEXIST then).  Where the file system cannot promise that, a
// link, which fails on an existing name, and the private name's removal.
bool put_back(int dir_fd, const char *aside, const char *name) {
    if (renameat2(dir_fd, aside, dir_fd, name, RENAME_NOREPLACE) == 0)
        return true;
    if (!no_noreplace(errno)) return false;
    if (linkat(dir_fd, aside, dir_fd, name, 0) != 0) return false;
    (void)unlinkat(dir_fd, aside, 0);
    return true;
}

// While an archive is under its private name the signals that stop a
// process wait, so that a prune told to stop (SIGTERM, ^C) ends with every
// file under its own name or removed; they are taken once it is.
class StopSignalsHeld {
public:
    StopSignalsHeld() {
        sigset_t stop;
        sigemptyset(&stop);
        for (const int s : {SIGHUP, SIGINT, SIGQUIT, SIGTERM})
            sigaddset(&stop, s);
        held_ = sigprocmask(SIG_BLOCK, &stop, &before_) == 0;
    }
    ~StopSignalsHeld() {
        if (held_) (void)sigprocmask(SIG_SETMASK, &before_, nullptr);
    }
    StopSignalsHeld(const StopSignalsHeld &) = delete;
    StopSignalsHeld &operator=(const StopSignalsHeld &) = delete;

private:
    sigset_t before_;
    bool held_;
};

std::string failed(const char *what) {
    return std::string(what) + ": " + strerror(errno);
}

}  // namespace

int64_t nanoseconds(const struct timespec &t) {
    return static_cast<int64_t>(t.tv_sec) * 1'000'000'000 + t.tv_nsec;
}

int64_t now_nanoseconds() {
    struct timespec t {};
    (void)clock_gettime(CLOCK_REALTIME, &t);
    return nanoseconds(t);
}

namespace {

bool lately(int64_t t, int64_t now) {
    return now - t < front_end::kPruneSettleNanoseconds &&
           t - now <= front_end::kPruneSettleNanoseconds;
}

bool ahead(int64_t t, int64_t now) {
    return t - now > front_end::kPruneSettleNanoseconds;
}

}  // namespace

bool changed_lately(const struct stat &st, int64_t now) {
    return lately(nanoseconds(st.st_mtim), now) ||
           lately(nanoseconds(st.st_ctim), now);
}

std::optional<int64_t> dated_ahead(const struct stat &st, int64_t now) {
    if (changed_lately(st, now)) return std::nullopt;
    if (ahead(nanoseconds(st.st_mtim), now))
        return static_cast<int64_t>(st.st_mtim.tv_sec);
    if (ahead(nanoseconds(st.st_ctim), now))
        return static_cast<int64_t>(st.st_ctim.tv_sec);
    return std::nullopt;
}

bool settled(const struct stat &st, int64_t now) {
    return !changed_lately(st, now) && !dated_ahead(st, now);
}

std::string aside_name(unsigned n) {
    // The process's id, read once: prune does not fork, and two processes
    // that came to one name would still not share it (RENAME_NOREPLACE).
    if (aside_pid == 0) aside_pid = getpid();
    return ".swmgmt-prune." + std::to_string(aside_pid) + "." +
           std::to_string(n);
}

Removal remove_listed(int dir_fd, const std::string &name,
                      const struct stat &listed) {
    struct stat now {};
    if (fstatat(dir_fd, name.c_str(), &now, AT_SYMLINK_NOFOLLOW) != 0)
        return {false, failed("gone since it was listed")};
    if (!same_file(now, listed)) return {false, "changed since it was listed"};
    if (!settled(now, now_nanoseconds()))
        return {false, "changed in the last 2 s"};

    const StopSignalsHeld held;
    std::string aside;
    bool moved = false;
    for (unsigned tries = 0; tries < 16 && !moved; ++tries) {
        aside = aside_name(aside_count++);
        moved = move_aside(dir_fd, name.c_str(), aside.c_str());
        if (!moved && errno != EEXIST) break;
    }
    if (!moved) return {false, failed("cannot be removed")};

    // What was moved is what bore the name then: the archive listed, or a
    // file that took its name after the check above.  Nothing else takes
    // the private name, so its status is that file's.
    struct stat moved_st {};
    const bool same =
        fstatat(dir_fd, aside.c_str(), &moved_st, AT_SYMLINK_NOFOLLOW) == 0 &&
        same_file_moved(moved_st, listed);
    std::string why = "replaced since it was listed";
    if (same) {
        if (unlinkat(dir_fd, aside.c_str(), 0) == 0) return {true, ""};
        why = failed("cannot be removed");
    }
    if (put_back(dir_fd, aside.c_str(), name.c_str())) return {false, why};
    return {false, why + "; " +
                       failed(("kept as " + aside + ", as it " +
                               "could not be put back")
                                  .c_str())};
}

}  // namespace swmgmt
