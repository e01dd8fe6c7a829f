// The event sources under tools/common/events: the folder watch tells a
// file once it is complete and settled, and the rate limit passes so many
// events per key per minute and hands the rest out once as a count.  In
// the sandbox (fresh /tmp).
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <functional>
#include <string>
#include <vector>

#include "folder_watch.h"
#include "rate_limit.h"

namespace {

long long now_ms() {
    struct timespec t {};
    (void)clock_gettime(CLOCK_MONOTONIC, &t);
    return static_cast<long long>(t.tv_sec) * 1000 + t.tv_nsec / 1000000;
}

void pause_ms(int ms) {
    (void)usleep(static_cast<useconds_t>(ms) * 1000);
}

class FolderWatchTest : public ::testing::Test {
protected:
    void SetUp() override {
        char templ[] = "/tmp/folder-watch-XXXXXX";
        ASSERT_NE(mkdtemp(templ), nullptr);
        dir_ = templ;
        ASSERT_TRUE(watch_.start(dir_));
    }

    using Events = std::vector<events::FolderEvent>;

    // Every event polled every 10 ms until came(events) holds, then for
    // more_ms more, so that one event too many shows.  A file settles
    // 100 ms after its last change (about 110 ms until it is told on a
    // quiet machine): the wait is bounded by fifty times that.
    Events poll_until(const std::function<bool(const Events &)> &came,
                      int more_ms) {
        Events all;
        const long long bound = now_ms() + 5000;
        long long end = -1;
        for (;;) {
            const long long now = now_ms();
            for (auto &e : watch_.poll(now)) all.push_back(e);
            if (end < 0 && (came(all) || now >= bound)) end = now + more_ms;
            if (end >= 0 && now >= end) return all;
            pause_ms(10);
        }
    }

    static std::function<bool(const Events &)> any_of(
        events::FolderEvent::Kind kind) {
        return [kind](const Events &all) {
            for (const auto &e : all)
                if (e.kind == kind) return true;
            return false;
        };
    }

    int open_file(const std::string &name, int flags) {
        const int fd = open((dir_ + "/" + name).c_str(),
                            O_WRONLY | O_CREAT | O_CLOEXEC | flags, 0644);
        EXPECT_GE(fd, 0);
        return fd;
    }

    void write_piece(int fd, size_t n) {
        const std::string piece(n, 'x');
        EXPECT_EQ(write(fd, piece.data(), n), static_cast<ssize_t>(n));
    }

    std::string dir_;
    events::FolderWatch watch_{100};
};

using Kind = events::FolderEvent::Kind;

TEST_F(FolderWatchTest, FileWrittenInPiecesAndReopenedIsToldOnceSettled) {
    int fd = open_file("a", O_TRUNC);
    for (int i = 0; i < 5; ++i) {
        write_piece(fd, 1000);
        pause_ms(40);  // slower than a tick, faster than the settle time
    }
    (void)close(fd);
    // Opened again and appended to within the settle time.
    pause_ms(40);
    fd = open_file("a", O_APPEND);
    write_piece(fd, 500);
    (void)close(fd);
    // Still open for writing, never closed: never told.
    const int open_fd = open_file("b", O_TRUNC);
    write_piece(open_fd, 10);

    const auto seen = poll_until(any_of(Kind::kCame), 300);
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].kind, Kind::kCame);
    EXPECT_EQ(seen[0].name, "a");
    EXPECT_EQ(seen[0].size, 5500);
    (void)close(open_fd);
}

TEST_F(FolderWatchTest, RenamedIntoPlaceThenRemoved) {
    const int fd = open_file(".part", O_TRUNC);
    write_piece(fd, 300);
    (void)close(fd);
    ASSERT_EQ(rename((dir_ + "/.part").c_str(), (dir_ + "/final").c_str()), 0);
    auto seen = poll_until(any_of(Kind::kCame), 300);
    std::vector<std::string> came;
    for (const auto &e : seen)
        if (e.kind == Kind::kCame) came.push_back(e.name);
    EXPECT_EQ(came, std::vector<std::string>{"final"});

    ASSERT_EQ(unlink((dir_ + "/final").c_str()), 0);
    seen = poll_until(any_of(Kind::kWent), 200);
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].kind, Kind::kWent);
    EXPECT_EQ(seen[0].name, "final");
}

TEST(RateLimitTest, LimitThenOneCountAtTheMinutesEnd) {
    constexpr long long kMinute = events::RateLimit::kWindowMs;
    events::RateLimit limit(3);
    struct Case {
        const char *key;
        long long at;
        bool passes;
    };
    const Case cases[] = {
        {"a", 0, true},
        {"a", 1, true},
        {"a", 2, true},
        {"a", 3, false},
        {"b", 4, true},
        {"a", 5, false},
        {"b", kMinute + 10, true},  // b's minute ended with none suppressed
    };
    for (const Case &c : cases)
        EXPECT_EQ(limit.pass(c.key, c.at), c.passes) << c.key << " " << c.at;
    EXPECT_TRUE(limit.ended(kMinute - 1).empty());
    const auto ended = limit.ended(kMinute);
    ASSERT_EQ(ended.size(), 1u);
    EXPECT_EQ(ended[0].first, "a");
    EXPECT_EQ(ended[0].second, 2u);
    // Handed out once; a's next minute starts afresh.
    EXPECT_TRUE(limit.ended(kMinute + 1).empty());
    EXPECT_TRUE(limit.pass("a", kMinute + 2));
    // A key still suppressing past its minute keeps counting into the
    // summary that ended() hands out.
    events::RateLimit one(1);
    EXPECT_TRUE(one.pass("c", 0));
    EXPECT_FALSE(one.pass("c", 1));
    EXPECT_FALSE(one.pass("c", kMinute + 5));
    const auto late = one.ended(kMinute + 6);
    ASSERT_EQ(late.size(), 1u);
    EXPECT_EQ(late[0].second, 2u);
}

}  // namespace
