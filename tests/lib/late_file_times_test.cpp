// Files whose times lie after 2038-01-19T03:14:07Z, up to the unsigned
// 32-bit limit in 2106: the fabric status file, the local status file, the
// leftover log and core archives are examined as any other, on 32-bit hosts
// too, and an archive's time reaches the caller's record unchanged.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <ctime>
#include <string>
#include <vector>

#include "support/core_dir_fixture.h"
#include "support/fscm_fixture.h"
#include "sysmgrcmi.h"
#include "sysmgrcmi/platform/file_util.h"

namespace {

using testing_support::kFabricStatusPath;
using testing_support::kLeftoverLogPath;
using testing_support::kLocalStatusPath;
using testing_support::write_file;

using namespace three_switches;

static_assert(sizeof(time_t) == 8, "the build selects 64-bit time");

struct LateTime {
    const char *when;
    uint32_t seconds;
};
// 2^31 seconds, the first second a 32-bit time_t cannot hold; a time in
// 2040; one in 2105; the last second of the record's unsigned word.
const LateTime kLateTimes[] = {
    {"2038-01-19T03:14:08Z", 0x80000000u},
    {"2040-06-30T12:00:00Z", 2224670400u},
    {"2105-12-31T23:59:59Z", 4291747199u},
    {"2106-02-07T06:28:15Z", 0xFFFFFFFFu},
};

// Sets both the access and the modification time of path.
void set_times(const std::string &path, uint32_t seconds) {
    const struct timespec times[2] = {{static_cast<time_t>(seconds), 0},
                                      {static_cast<time_t>(seconds), 0}};
    ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW), 0)
        << path;
}

class LateStatusFilesTest : public FscmTest {};

TEST_F(LateStatusFilesTest, WalkReadsBothFilesAndRemovesTheLeftoverLog) {
    for (const auto &t : kLateTimes) {
        SCOPED_TRACE(t.when);
        fscm_status_clean();
        three_records().write();
        write_file(kLocalStatusPath, "success\n");
        write_file(kLeftoverLogPath, "old log\n");
        set_times(kFabricStatusPath, t.seconds);
        set_times(kLocalStatusPath, t.seconds);
        set_times(kLeftoverLogPath, t.seconds);

        auto steps = walk(kBetweenAB);
        struct stat st;
        EXPECT_NE(lstat(kLeftoverLogPath, &st), 0) << "the log is removed";
        EXPECT_EQ(describe(steps, kNames), "A:0 L:0 B:1 C:2 end");
        ASSERT_GE(steps.size(), 2u);
        EXPECT_EQ(steps[1].entry.syserr, 0u);
        EXPECT_EQ(steps[1].reason, "success\n");
    }
}

TEST_F(LateStatusFilesTest, LocalStatusFileAloneIsTheWalk) {
    for (const auto &t : kLateTimes) {
        SCOPED_TRACE(t.when);
        fscm_status_clean();
        unlink(kFabricStatusPath);
        write_file(kLocalStatusPath, "failed: no space\n");
        set_times(kLocalStatusPath, t.seconds);
        auto steps = walk(kBetweenAB);
        EXPECT_EQ(describe(steps, kNames), "L:-1 end");
        ASSERT_EQ(steps.size(), 2u);
        EXPECT_EQ(steps[0].entry.syserr, SYSMGRCMI_ERR_LOCAL_COPY_FAILED);
        EXPECT_EQ(steps[0].reason, "failed: no space\n");
    }
}

class LateArchivesTest : public CoreDirTest {};

TEST_F(LateArchivesTest, StatusRecordAndCoreEntryCarryTheTime) {
    std::vector<std::string> names;
    for (size_t i = 0; i < std::size(kLateTimes); ++i) {
        names.push_back("core_0x102_late_log." + std::to_string(100 + i) +
                        ".tar.gz");
        add(names.back(), kLateTimes[i].seconds);
    }
    for (size_t i = 0; i < names.size(); ++i) {
        SCOPED_TRACE(kLateTimes[i].when);
        uint32_t record[FILEUTIL_STAT_WORDS] = {};
        ASSERT_EQ(fileutil_stat_get(path_of(names[i]).c_str(), record, 0), 0u);
        EXPECT_EQ(record[FILEUTIL_STAT_MTIME_WORD], kLateTimes[i].seconds);

        sysmgrcmi_core_entry e{};
        ASSERT_EQ(sysmgrcmi_get_core_entry(1, 22, "late",
                                           static_cast<uint32_t>(i + 1),
                                           SYSMGRCMI_CORE_GET, &e),
                  0u);
        EXPECT_EQ(e.pid, static_cast<int32_t>(100 + i));
        EXPECT_EQ(e.file_stat_value, kLateTimes[i].seconds);
    }
    // A GETNEXT walk passes every such archive.
    sysmgrcmi_core_entry e{};
    uint32_t instance = 0;
    size_t seen = 0;
    while (sysmgrcmi_get_core_entry(1, 22, "late", instance,
                                    SYSMGRCMI_CORE_GETNEXT, &e) == 0) {
        ASSERT_LT(seen, names.size());
        EXPECT_EQ(e.file_stat_value, kLateTimes[seen].seconds);
        instance = e.instance;
        ++seen;
    }
    EXPECT_EQ(seen, names.size());
}

}  // namespace
