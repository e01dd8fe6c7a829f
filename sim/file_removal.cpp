// fileutil_rm and fileutil_fs_sync of the simulated platform: plain unlink
// and syncfs, each logged for the tests.

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "switch_state.h"
#include "sysmgrcmi.h"
#include "sysmgrcmi/platform/file_util.h"
#include "toolbox/ownership.h"

namespace sysmgrsim {
namespace {

// Removes files and syncs file systems, and records each such call with its result in the
// process-wide state for tests to read back. Both operations pass their result through logged,
// which returns it unchanged. The counter keeps rising after the log is full, so it gives the
// total number of calls, not the number of entries.
uint32_t logged(int op, const char *path, uint32_t result) {
    auto &s = state();
    if (s.file_call_count < SIM_FILE_CALL_LOG_MAX) {
        sim_file_call &c = s.file_calls[s.file_call_count];
        c.op = op;
        (void)snprintf(c.path, sizeof c.path, "%s", path);
        c.result = result;
    }
    ++s.file_call_count;
    return result;
}

// Must run before another call can change errno.
uint32_t errno_code() {
    return SYSMGRCMI_ERRNO_CODE(errno);
}

// Opens the directory that holds path ("." when path has no slash).
int open_parent_directory(const char *path) {
    char dir[4096];
    int n = snprintf(dir, sizeof dir, "%s", path);
    // A cut path could name a different directory, so one that does not fit is refused.
    if (n < 0 || static_cast<size_t>(n) >= sizeof dir) {
        errno = ENAMETOOLONG;
        return -1;
    }
    // "/a/b" gives "/a", "/a" gives "/" and "b" gives ".".
    char *slash = strrchr(dir, '/');
    if (slash == nullptr)
        (void)snprintf(dir, sizeof dir, ".");
    else if (slash == dir)
        dir[1] = '\0';
    else
        *slash = '\0';
    return open(dir, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
}

}  // namespace
}  // namespace sysmgrsim

extern "C" uint32_t fileutil_rm(const char *path) {
    uint32_t result = 0;
    if (unlink(path) != 0 && errno != ENOENT) result = sysmgrsim::errno_code();
    return sysmgrsim::logged(SIM_FILE_RM, path, result);
}

extern "C" uint32_t fileutil_fs_sync(const char *path) {
    sysmgrcmi::ScopedFd dir(sysmgrsim::open_parent_directory(path));
    // O_NONBLOCK keeps the open from waiting when path is a FIFO with no writer.
    sysmgrcmi::ScopedFd self(
        dir.valid() ? -1 : open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC));
    int target = dir.valid() ? dir.get() : self.get();
    // When both opens fail, the errno reported is that of the second one.
    uint32_t result =
        target >= 0 && syncfs(target) == 0 ? 0 : sysmgrsim::errno_code();
    return sysmgrsim::logged(SIM_FILE_FS_SYNC, path, result);
}

extern "C" uint32_t sim_file_call_count(void) {
    return sysmgrsim::state().file_call_count;
}

extern "C" const sim_file_call *sim_file_call_at(uint32_t i) {
    auto &s = sysmgrsim::state();
    // Both bounds are needed: after 20 calls, index 16 is below the count but has no entry.
    return i < s.file_call_count && i < SIM_FILE_CALL_LOG_MAX ? &s.file_calls[i]
                                                              : nullptr;
}
