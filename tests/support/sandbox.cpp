#include "sandbox.h"

#include <fcntl.h>
#include <grp.h>
#include <linux/capability.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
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

}  // namespace

bool enter_sandbox(std::string *why) {
    if (geteuid() == 0) {
        if (unshare(CLONE_NEWNS) != 0) return fail(why, "unshare(CLONE_NEWNS)");
    } else if (!enter_user_namespace(why)) {
        return false;
    }
    // Type and source are ignored for a propagation change; "none" for
    // tools that read them.
    if (mount("none", "/", "none", MS_REC | MS_PRIVATE, nullptr) != 0)
        return fail(why, "making / private");
    if (mount("tmpfs", "/tmp", "tmpfs", MS_NOSUID | MS_NODEV, "mode=1777") != 0)
        return fail(why, "tmpfs on /tmp");
    if (mount("tmpfs", "/mnt", "tmpfs", MS_NOSUID | MS_NODEV, "mode=755") != 0)
        return fail(why, "tmpfs on /mnt");
    if (mkdir("/mnt/pss", 0755) != 0) return fail(why, "mkdir /mnt/pss");
    entered = true;
    return true;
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
