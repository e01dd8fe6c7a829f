#include "sandbox.h"

#include <fcntl.h>
#include <grp.h>
#include <linux/capability.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace testing_support {
namespace {

bool entered = false;

bool fail(std::string *why, const std::string &step) {
    *why = step + ": " + strerror(errno);
    return false;
}

bool write_proc_file(const char *path, const std::string &text) {
    int fd = open(path, O_WRONLY | O_CLOEXEC);
    if (fd < 0) return false;
    bool ok = write(fd, text.data(), text.size()) ==
              static_cast<ssize_t>(text.size());
    int saved = errno;
    close(fd);
    errno = saved;
    return ok;
}

// Maps the current ids onto themselves in a new user namespace.
bool enter_user_namespace(std::string *why) {
    const uid_t uid = getuid();
    const gid_t gid = getgid();
    if (unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0)
        return fail(why, "unshare(CLONE_NEWUSER | CLONE_NEWNS)");
    if (!write_proc_file("/proc/self/setgroups", "deny"))
        return fail(why, "/proc/self/setgroups");
    if (!write_proc_file("/proc/self/uid_map", std::to_string(uid) + " " +
                                                   std::to_string(uid) + " 1"))
        return fail(why, "/proc/self/uid_map");
    if (!write_proc_file("/proc/self/gid_map", std::to_string(gid) + " " +
                                                   std::to_string(gid) + " 1"))
        return fail(why, "/proc/self/gid_map");
    return true;
}

// A folder to bind back over the fresh tmpfs: its path, a descriptor that
// reaches it under the tmpfs, and its identity.
struct Kept {
    std::string path;
    int fd;
    dev_t dev;
    ino_t ino;
    bool writable;
};

bool under_covered_folder(const std::string &path) {
    return path.rfind("/tmp/", 0) == 0 || path.rfind("/mnt/", 0) == 0;
}

bool open_kept(const std::vector<std::string> &keep, bool writable,
               std::vector<Kept> *kept, std::string *why) {
    for (const std::string &folder : keep) {
        char real[PATH_MAX];
        if (realpath(folder.c_str(), real) == nullptr)
            return fail(why, "realpath " + folder);
        if (!under_covered_folder(real)) continue;
        int fd = open(real, O_PATH | O_DIRECTORY | O_CLOEXEC);
        if (fd < 0) return fail(why, real);
        struct stat st;
        if (fstat(fd, &st) != 0) {
            fail(why, real);
            close(fd);
            return false;
        }
        kept->push_back({real, fd, st.st_dev, st.st_ino, writable});
    }
    return true;
}

bool make_folders(const std::string &path) {
    for (size_t at = 1; at != std::string::npos; at = path.find('/', at + 1)) {
        std::string prefix = path.substr(0, at);
        if (mkdir(prefix.c_str(), 0755) != 0 && errno != EEXIST) return false;
    }
    return mkdir(path.c_str(), 0755) == 0 || errno == EEXIST;
}

// Binds each kept folder back at its path, read-only unless writable; a
// read-only folder inside one already bound is reached through it.  The
// writable ones come last, so that none lies beneath a read-only binding.
bool bind_kept(const std::vector<Kept> &kept, std::string *why) {
    for (const Kept &k : kept) {
        struct stat st;
        if (!k.writable && stat(k.path.c_str(), &st) == 0 &&
            st.st_dev == k.dev && st.st_ino == k.ino)
            continue;
        if (!make_folders(k.path)) return fail(why, "mkdir " + k.path);
        const std::string source = "/proc/self/fd/" + std::to_string(k.fd);
        if (mount(source.c_str(), k.path.c_str(), nullptr, MS_BIND | MS_REC,
                  nullptr) != 0)
            return fail(why, "binding " + k.path);
        if (k.writable) continue;
        // A remount keeps the flags that a user namespace may not drop.
        struct statvfs vfs;
        if (statvfs(k.path.c_str(), &vfs) != 0)
            return fail(why, "statvfs " + k.path);
        unsigned long flags = MS_REMOUNT | MS_BIND | MS_RDONLY;
        if (vfs.f_flag & ST_NOSUID) flags |= MS_NOSUID;
        if (vfs.f_flag & ST_NODEV) flags |= MS_NODEV;
        if (vfs.f_flag & ST_NOEXEC) flags |= MS_NOEXEC;
        if (mount(nullptr, k.path.c_str(), nullptr, flags, nullptr) != 0)
            return fail(why, "making " + k.path + " read-only");
    }
    return true;
}

void close_kept(const std::vector<Kept> &kept) {
    for (const Kept &k : kept) close(k.fd);
}

// The private namespace and the fresh folders, with the kept folders bound
// back (reached through descriptors opened inside the new namespace, before
// the tmpfs covers them).
bool enter_fresh_folders(const std::vector<std::string> &keep,
                         const std::vector<std::string> &keep_writable,
                         std::vector<Kept> *kept, std::string *why) {
    if (geteuid() == 0) {
        if (unshare(CLONE_NEWNS) != 0) return fail(why, "unshare(CLONE_NEWNS)");
    } else if (!enter_user_namespace(why)) {
        return false;
    }
    // Type and source are ignored for a propagation change; "none" for
    // tools that read them.
    if (mount("none", "/", "none", MS_REC | MS_PRIVATE, nullptr) != 0)
        return fail(why, "making / private");
    if (!open_kept(keep, false, kept, why) ||
        !open_kept(keep_writable, true, kept, why))
        return false;
    if (mount("tmpfs", "/tmp", "tmpfs", MS_NOSUID | MS_NODEV, "mode=1777") != 0)
        return fail(why, "tmpfs on /tmp");
    if (mount("tmpfs", "/mnt", "tmpfs", MS_NOSUID | MS_NODEV, "mode=755") != 0)
        return fail(why, "tmpfs on /mnt");
    if (mkdir("/mnt/pss", 0755) != 0) return fail(why, "mkdir /mnt/pss");
    return bind_kept(*kept, why);
}

}  // namespace

bool enter_sandbox(std::string *why, const std::vector<std::string> &keep,
                   const std::vector<std::string> &keep_writable) {
    std::vector<Kept> kept;
    bool ok = enter_fresh_folders(keep, keep_writable, &kept, why);
    close_kept(kept);
    if (ok) entered = true;
    return ok;
}

bool sandboxed() {
    return entered;
}

bool drop_privileges() {
    if (geteuid() == 0) {
        constexpr gid_t kNobodyGroup = 65534;
        constexpr uid_t kNobody = 65534;
        return setgroups(0, nullptr) == 0 && setgid(kNobodyGroup) == 0 &&
               setuid(kNobody) == 0;
    }
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct data[2]{};
    return syscall(SYS_capset, &header, data) == 0;
}

int run_unprivileged(int (*check)()) {
    fflush(nullptr);
    pid_t child = fork();
    if (child < 0) return -1;
    if (child == 0) _exit(drop_privileges() ? check() : 125);
    int status = 0;
    if (waitpid(child, &status, 0) != child || !WIFEXITED(status)) return -1;
    return WEXITSTATUS(status);
}

}  // namespace testing_support
