// The local switch's status entry.  The local status file lies in /tmp,
// where any local user can plant a file: it is read only when it is a
// regular file reached without following a symbolic link, and anything
// else counts as a file that cannot be opened.

#include "fscm/local_status.h"

#include <fcntl.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

#include "basic/trace.h"
#include "fscm/reason_buffer.h"
#include "sysmgrcmi/platform/result_text.h"
#include "sysmgrcmi/platform/sysmgr_common.h"
#include "sysmgrcmi/platform/wire.h"
#include "toolbox/ownership.h"

namespace sysmgrcmi::fscm {
namespace {

constinit char local_status_file_path[256]{};

constexpr size_t kPathCopySize = 64;
constexpr size_t kLineBufferSize = 64;
// fgets limit, NUL included: at most 62 characters of the first line.
constexpr int kLineLimit = 63;
constexpr char kSuccessWord[] = "success";
constexpr size_t kSuccessWordLength = sizeof kSuccessWord - 1;

// A read stream on path when it is a regular file, without following a
// final symbolic link and without blocking on a FIFO; null otherwise.
FilePtr open_regular_file(const char *path) {
    ScopedFd fd(open(path, O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK));
    if (!fd.valid()) return nullptr;
    struct stat st;
    if (fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode)) return nullptr;
    FilePtr stream(fdopen(fd.get(), "r"));
    // The stream owns the descriptor once fdopen has succeeded.
    if (stream != nullptr) (void)fd.release();
    return stream;
}

}  // namespace

const char *get_local_status_file_path(uint16_t vdc_id) {
    (void)snprintf(local_status_file_path, sizeof local_status_file_path - 1,
                   "%s%d", FSCM_LOCAL_STATUS_PREFIX, vdc_id);
    return local_status_file_path;
}

uint32_t fill_local_switch_status_entry(fscm_status_entry *entry,
                                        char *reason_buf,
                                        uint32_t reason_buf_len,
                                        uint64_t local_swwn, int32_t position) {
    const auto vdc_id = static_cast<uint16_t>(sysmgrcmn_vdc_id_get());
    entry->swwn = local_swwn;
    entry->reason_code = 0;
    clear_reason(reason_buf, reason_buf_len);

    // The call's own copy of the path, at most 63 characters.
    char path[kPathCopySize];
    const char *composed = get_local_status_file_path(vdc_id);
    const size_t length = strnlen(composed, sizeof path - 1);
    memcpy(path, composed, length);
    path[length] = '\0';

    // lstat: a link is not followed for the size test either; it goes on to
    // the open, which refuses it.
    struct stat st;
    if (lstat(path, &st) != 0 || st.st_size == 0) {
        SYSMGRCMI_TRACE("fscm local: %s absent or empty", path);
        return SYSMGRCMI_ERR_FILE_ABSENT;
    }

    if (FilePtr stream = open_regular_file(path); stream == nullptr) {
        SYSMGRCMI_TRACE("fscm local: %s not an openable regular file", path);
        entry->syserr = SYSMGRCMI_ERR_FILE_READ;
        copy_reason(reason_buf, reason_buf_len,
                    syserr2str(SYSMGRCMI_ERR_FILE_READ));
    } else {
        char line[kLineBufferSize] = {};
        if (fgets(line, kLineLimit, stream.get()) == nullptr) {
            // Emptied since the size test, or a read error: not a success.
            SYSMGRCMI_TRACE("fscm local: %s first line unreadable", path);
            entry->syserr = SYSMGRCMI_ERR_FILE_READ;
        } else {
            copy_reason(reason_buf, reason_buf_len, line);
            bool success =
                strncasecmp(line, kSuccessWord, kSuccessWordLength) == 0;
            entry->syserr = success ? 0 : SYSMGRCMI_ERR_LOCAL_COPY_FAILED;
            SYSMGRCMI_TRACE("fscm local: copy %s",
                            success ? "succeeded" : "failed");
        }
    }

    entry->sort_tbl_index = static_cast<int32_t>(int64_t{position} - 1);
    entry->is_local = 1;
    entry->invalid = 0;
    memset(entry->ip_addr, 0, sizeof entry->ip_addr);
    return 0;
}

}  // namespace sysmgrcmi::fscm
