// fileutil_stat_get of the simulated platform: the eleven-word status
// record, from stat(2), or the status fault set (sysmgrsim.h).

#include <sys/stat.h>

#include <cerrno>
#include <cstring>

#include "switch_state.h"
#include "sysmgrcmi.h"
#include "sysmgrcmi/platform/file_util.h"

// Answers a status query with a configured fault code or with eleven words taken from stat(2). The
// fault is tried first, so a matching path is refused without touching the file system, and the
// record is written only once stat has succeeded.
extern "C" uint32_t fileutil_stat_get(const char *path,
                                      uint32_t record[FILEUTIL_STAT_WORDS],
                                      uint32_t /*flags*/) {
    const sysmgrsim::SwitchState &s = sysmgrsim::state();
    if (s.stat_fault_code != 0 && path != nullptr) {
        // Only the last component is searched: a fault text "core" matches /tmp/core.1 but not
        // /core/a.
        const char *slash = strrchr(path, '/');
        if (strstr(slash != nullptr ? slash + 1 : path, s.stat_fault_text) !=
            nullptr)
            return s.stat_fault_code;
    }
    struct stat st;
    if (stat(path, &st) != 0) return SYSMGRCMI_ERRNO_CODE(errno);
    const auto low = [](auto v) {
        return static_cast<uint32_t>(static_cast<uint64_t>(v));
    };
    const auto high = [](auto v) {
        return static_cast<uint32_t>(static_cast<uint64_t>(v) >> 32);
    };
    record[0] = low(st.st_dev);
    record[1] = low(st.st_ino);
    record[2] = low(st.st_mode);
    record[3] = low(st.st_nlink);
    record[4] = low(st.st_uid);
    record[5] = low(st.st_gid);
    // The 64-bit size spans two words: 0x100000005 bytes gives 5 here and 1 in word 7.
    record[6] = low(st.st_size);
    record[7] = high(st.st_size);
    record[8] = low(st.st_blocks);
    record[9] = low(st.st_ctim.tv_sec);
    record[FILEUTIL_STAT_MTIME_WORD] = low(st.st_mtim.tv_sec);
    return 0;
}
