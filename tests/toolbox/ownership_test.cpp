// The toolbox's descriptor owner: closed once, by its one owner, whichever
// way it was moved, so that a descriptor number reused after the close is
// never closed by an owner it was moved from.

#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <utility>

#include "toolbox/ownership.h"

namespace {

bool is_open(int fd) {
    return fcntl(fd, F_GETFD) != -1;
}

int open_null() {
    const int fd = open("/dev/null", O_RDONLY | O_CLOEXEC);
    EXPECT_GE(fd, 0);
    return fd;
}

TEST(ScopedFd, MovedDescriptorIsClosedOnceByItsLastOwner) {
    const int a = open_null();
    {
        sysmgrcmi::ScopedFd kept;
        EXPECT_FALSE(kept.valid());
        {
            sysmgrcmi::ScopedFd first(a);
            sysmgrcmi::ScopedFd second(std::move(first));
            EXPECT_FALSE(first.valid());
            EXPECT_EQ(second.get(), a);
            kept = std::move(second);
            EXPECT_FALSE(second.valid());
        }
        // The two moved from went without closing it.
        EXPECT_TRUE(is_open(a));
        EXPECT_EQ(kept.get(), a);
    }
    EXPECT_FALSE(is_open(a));
    // The number taken again (the lowest free: a's), then another owner
    // moved and gone: the new holder of the number is left open.
    const int reused = open_null();
    {
        sysmgrcmi::ScopedFd moved_from(open_null());
        sysmgrcmi::ScopedFd to(std::move(moved_from));
    }
    EXPECT_TRUE(is_open(reused));
    (void)close(reused);
}

TEST(ScopedFd, AssignmentAndResetCloseWhatWasHeld) {
    const int a = open_null(), b = open_null();
    sysmgrcmi::ScopedFd x(a), y(b);
    x = std::move(y);  // a closed, b moves over
    EXPECT_FALSE(is_open(a));
    EXPECT_EQ(x.get(), b);
    auto &same = x;
    x = std::move(same);  // onto itself: kept
    EXPECT_TRUE(is_open(b));
    EXPECT_EQ(x.get(), b);
    x.reset();
    EXPECT_FALSE(is_open(b));
    EXPECT_FALSE(x.valid());
    const int c = open_null();
    x.reset(c);
    EXPECT_EQ(x.release(), c);
    EXPECT_FALSE(x.valid());
    EXPECT_TRUE(is_open(c));
    (void)close(c);
}

}  // namespace
