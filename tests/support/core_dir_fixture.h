// A real temporary core directory of empty archive files, named as the
// test says, that the simulated system manager gives as the core
// directory.  Also checks that a core call leaves the heap and the
// descriptor table as it found them.  Its tests run without the inotify
// watch (as where inotify cannot vouch): a call then keeps a listing only
// of a settled directory, and nothing of a directory just written, however
// long the test takes (the settling margin lengthened past any test's time;
// a test that wants a listing kept cuts it to nothing and waits out the
// clock tick); core_listing_reuse_test tests the watch.
#pragma once

#include <dirent.h>
#include <fcntl.h>
#include <malloc.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "core/kept_listing.h"
#include "descriptors.h"
#include "sim_fixture.h"
#include "status_file.h"
#include "testing/test_control.h"

// Bytes in use on the C heap (listings that scandir allocates included).
inline size_t heap_bytes_in_use() {
    struct mallinfo2 m = mallinfo2();
    return m.uordblks + m.hblkhd;
}

// A settling margin no directory meets (146 years): where a test needs a
// directory to stay unsettled, it stays so on the slowest machine.
inline constexpr int64_t kNeverSettledNs = int64_t{1} << 62;
// The library's own margin.
inline constexpr int64_t kSettleMarginNs = 2'000'000'000;

class CoreDirTest : public SimTest {
protected:
    void SetUp() override {
        SimTest::SetUp();
        sysmgrcmi::testing::test_control(
            {sysmgrcmi::testing::TestOp::kDirectoryWatch, false});
        sysmgrcmi::testing::test_control(
            {sysmgrcmi::testing::TestOp::kSettleMargin, kNeverSettledNs});
        const char *tmp = getenv("TMPDIR");
        std::string templ = std::string(tmp != nullptr ? tmp : "/tmp") +
                            "/sysmgrcmi-core-XXXXXX";
        std::vector<char> buf(templ.begin(), templ.end());
        buf.push_back('\0');
        ASSERT_NE(mkdtemp(buf.data()), nullptr);
        dir_ = buf.data();
        sim_set_directory(SYSMGR_DIR_CORE, dir_.c_str());
    }
    void TearDown() override {
        testing_support::remove_tree(dir_);
        struct stat st;
        if (lstat(dir_.c_str(), &st) == 0)
            ADD_FAILURE() << "cannot remove " << dir_;
        sysmgrcmi::testing::test_control(
            {sysmgrcmi::testing::TestOp::kDirectoryWatch, true});
        sysmgrcmi::testing::test_control(
            {sysmgrcmi::testing::TestOp::kSettleMargin, kSettleMarginNs});
        SimTest::TearDown();
    }

    void add(const std::string &name, time_t mtime = 1700000000) {
        std::string path = dir_ + "/" + name;
        int fd = open(path.c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0644);
        ASSERT_GE(fd, 0) << path;
        close(fd);
        struct timespec times[2] = {{mtime, 0}, {mtime, 0}};
        ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
    }
    void add_all(const std::vector<std::string> &names) {
        for (const auto &n : names) add(n);
    }
    std::string path_of(const std::string &name) const {
        return dir_ + "/" + name;
    }

    std::string dir_;
};

// Wraps a call and checks that it released every block and descriptor.
#define EXPECT_NO_RESOURCE_CHANGE(call)                                 \
    do {                                                                \
        size_t fds_before_ = testing_support::open_fd_count();          \
        size_t heap_before_ = heap_bytes_in_use();                      \
        size_t blocks_before_call_ = testing_support::live_blocks();    \
        call;                                                           \
        EXPECT_EQ(testing_support::open_fd_count(), fds_before_);       \
        EXPECT_EQ(heap_bytes_in_use(), heap_before_);                   \
        EXPECT_EQ(testing_support::live_blocks(), blocks_before_call_); \
    } while (0)
