// A core directory that cannot be read: every core call that lists it
// answers with the errno code of EACCES, leaves the caller's record and
// path as they were, and holds no more blocks or descriptors afterwards.
// One that can be listed but not searched: the archives are listed, their
// statuses fail, and GET and GETNEXT answer that failure (never the end of
// the walk).  The calls run in a child without the privilege to bypass
// permissions, since root reads the directory regardless.

#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "support/core_dir_fixture.h"
#include "support/sandbox.h"
#include "sysmgrcmi.h"

namespace {

constexpr uint32_t kModule1 = 22;

// In the child: 0 when every call gave EACCES without a trace, else the
// number of the first call that did not.
int unreadable_directory_check() {
    sysmgrcmi_core_entry entry;
    memset(&entry, 0x5A, sizeof entry);
    const sysmgrcmi_core_entry untouched = entry;
    const char *path = "untouched";
    const size_t fds = testing_support::open_fd_count();
    const size_t heap = heap_bytes_in_use();
    const size_t blocks = testing_support::live_blocks();
    const uint32_t results[] = {
        sysmgrcmi_get_core_entry(1, kModule1, "p", 1, SYSMGRCMI_CORE_GET,
                                 &entry),
        sysmgrcmi_get_core_entry(1, kModule1, "p", 0, SYSMGRCMI_CORE_GETNEXT,
                                 &entry),
        sysmgrcmi_core_uri_to_path(1, "core://1/1", &path),
    };
    for (int i = 0; i < 3; ++i)
        if (results[i] != SYSMGRCMI_ERRNO_CODE(EACCES)) return 10 + i;
    if (memcmp(&entry, &untouched, sizeof entry) != 0) return 2;
    if (strcmp(path, "untouched") != 0) return 3;
    if (testing_support::open_fd_count() != fds) return 4;
    if (heap_bytes_in_use() != heap) return 5;
    if (testing_support::live_blocks() != blocks) return 6;
    return 0;
}

// In the child, over a directory that can be listed but not searched: 0
// when GET and GETNEXT answered EACCES with the entry untouched and the URI
// (which takes no status) its path, else the number of the first that did
// not.
int unsearchable_directory_check() {
    sysmgrcmi_core_entry entry;
    memset(&entry, 0x5A, sizeof entry);
    const sysmgrcmi_core_entry untouched = entry;
    if (sysmgrcmi_get_core_entry(1, 0, "", 0, SYSMGRCMI_CORE_GETNEXT, &entry) !=
        SYSMGRCMI_ERRNO_CODE(EACCES))
        return 10;
    if (sysmgrcmi_get_core_entry(1, kModule1, "p", 0, SYSMGRCMI_CORE_GETNEXT,
                                 &entry) != SYSMGRCMI_ERRNO_CODE(EACCES))
        return 11;
    if (sysmgrcmi_get_core_entry(1, kModule1, "p", 1, SYSMGRCMI_CORE_GET,
                                 &entry) != SYSMGRCMI_ERRNO_CODE(EACCES))
        return 12;
    if (memcmp(&entry, &untouched, sizeof entry) != 0) return 2;
    const char *path = nullptr;
    if (sysmgrcmi_core_uri_to_path(1, "core://1/1", &path) != 0) return 13;
    if (path == nullptr || strstr(path, "/s_0x102_p_log.1.tar.gz") == nullptr)
        return 3;
    return 0;
}

class UnreadableCoreDirTest : public CoreDirTest {};

TEST_F(UnreadableCoreDirTest, DirectoryListedButNotSearchedFailsTheWalk) {
    add("s_0x102_p_log.1.tar.gz");
    add("s_0x202_q_log.2.tar.gz");
    ASSERT_EQ(chmod(dir_.c_str(), 0444), 0);
    const int status =
        testing_support::run_unprivileged(unsearchable_directory_check);
    chmod(dir_.c_str(), 0755);
    EXPECT_EQ(status, 0);
}

TEST_F(UnreadableCoreDirTest, EveryListingFailsWithEacces) {
    add("s_0x102_p_log.1.tar.gz");
    ASSERT_EQ(chmod(dir_.c_str(), 0), 0);
    const int status =
        testing_support::run_unprivileged(unreadable_directory_check);
    chmod(dir_.c_str(), 0755);
    EXPECT_EQ(status, 0);
    // Readable again, the same calls find the archive.
    sysmgrcmi_core_entry entry{};
    EXPECT_EQ(sysmgrcmi_get_core_entry(1, kModule1, "p", 1, SYSMGRCMI_CORE_GET,
                                       &entry),
              0u);
}

}  // namespace
