// The event sources under tools/common/events: the folder watch tells a
// file once it is complete and settled (closed after writing, linked in,
// renamed into place), what went, what lost events hid, and the folder
// itself gone; the rate limit passes so many events per key per minute and
// hands the rest out once as a count.  In the sandbox (fresh /tmp).
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "common/events/folder_watch.h"
#include "common/events/rate_limit.h"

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

    // Every event polled every 10 ms for ms milliseconds.
    std::vector<front_end::events::FolderEvent> poll_for(int ms) {
        std::vector<front_end::events::FolderEvent> all;
        const long long end = now_ms() + ms;
        while (now_ms() < end) {
            for (auto &e : watch_.poll(now_ms())) all.push_back(e);
            pause_ms(10);
        }
        return all;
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

    // Polls every 10 ms until done(all events so far) or limit_ms went;
    // every event seen.
    std::vector<front_end::events::FolderEvent> poll_until(
        const std::function<
            bool(const std::vector<front_end::events::FolderEvent> &)> &done,
        int limit_ms) {
        std::vector<front_end::events::FolderEvent> all;
        const long long end = now_ms() + limit_ms;
        while (now_ms() < end) {
            for (auto &e : watch_.poll(now_ms())) all.push_back(e);
            if (done(all)) break;
            pause_ms(10);
        }
        return all;
    }

    // Polls until done(all events so far) (a file settles 100 ms after its
    // last change, told within about 110 ms on a quiet machine: the bound
    // is ninety times that), then ms more, so that one event too many
    // shows.
    std::vector<front_end::events::FolderEvent> poll_until_then(
        const std::function<
            bool(const std::vector<front_end::events::FolderEvent> &)> &done,
        int ms) {
        std::vector<front_end::events::FolderEvent> all =
            poll_until(done, 10000);
        for (auto &e : poll_for(ms)) all.push_back(e);
        return all;
    }

    std::string dir_;
    front_end::events::FolderWatch watch_{{100}};
};

using Kind = front_end::events::FolderEvent::Kind;

// The names of the events of kind, in order.
std::vector<std::string> names_of(
    const std::vector<front_end::events::FolderEvent> &seen, Kind kind) {
    std::vector<std::string> out;
    for (const auto &e : seen)
        if (e.kind == kind) out.push_back(e.name);
    return out;
}

bool has(const std::vector<front_end::events::FolderEvent> &seen, Kind kind,
         const std::string &name = "") {
    return std::any_of(seen.begin(), seen.end(), [&](const auto &e) {
        return e.kind == kind && e.name == name;
    });
}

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

    const auto seen = poll_until_then(
        [](const auto &all) { return has(all, Kind::kCame, "a"); }, 300);
    EXPECT_EQ(names_of(seen, Kind::kNamed),
              (std::vector<std::string>{"a", "b"}));
    ASSERT_EQ(names_of(seen, Kind::kCame), std::vector<std::string>{"a"});
    for (const auto &e : seen) {
        if (e.kind == Kind::kCame) {
            EXPECT_EQ(e.size, 5500);
        }
    }
    (void)close(open_fd);
}

TEST_F(FolderWatchTest, RenamedIntoPlaceThenRemoved) {
    const int fd = open_file(".part", O_TRUNC);
    write_piece(fd, 300);
    (void)close(fd);
    ASSERT_EQ(rename((dir_ + "/.part").c_str(), (dir_ + "/final").c_str()), 0);
    auto seen = poll_until_then(
        [](const auto &all) { return has(all, Kind::kCame, "final"); }, 300);
    std::vector<std::string> came;
    for (const auto &e : seen)
        if (e.kind == Kind::kCame) came.push_back(e.name);
    EXPECT_EQ(came, std::vector<std::string>{"final"});

    ASSERT_EQ(unlink((dir_ + "/final").c_str()), 0);
    seen = poll_until_then(
        [](const auto &all) { return has(all, Kind::kWent, "final"); }, 200);
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].kind, Kind::kWent);
    EXPECT_EQ(seen[0].name, "final");
}

// Published whole by link(2) or by linkat(2) of an O_TMPFILE: no one opens
// them under their names, so they are complete once settled; a file made
// with open(O_CREAT) and kept open stays unsaid however long it is idle,
// and a linked file a reader opens settles once the reader goes.
TEST_F(FolderWatchTest, LinkedFilesAreToldAnOpenOneIsNot) {
    const std::string outside = dir_ + "-outside";
    { std::ofstream(outside) << std::string(700, 'h'); }
    ASSERT_EQ(link(outside.c_str(), (dir_ + "/hard").c_str()), 0);
    const int tmp = open(dir_.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0644);
    ASSERT_GE(tmp, 0);
    write_piece(tmp, 900);
    const std::string self = "/proc/self/fd/" + std::to_string(tmp);
    ASSERT_EQ(linkat(AT_FDCWD, self.c_str(), AT_FDCWD,
                     (dir_ + "/tmpfile").c_str(), AT_SYMLINK_FOLLOW),
              0);
    (void)close(tmp);
    const int idle = open_file("idle", O_TRUNC);
    write_piece(idle, 10);
    ASSERT_EQ(link(outside.c_str(), (dir_ + "/read").c_str()), 0);
    const int reader = open((dir_ + "/read").c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(reader, 0);

    auto seen = poll_until(
        [](const auto &all) {
            return has(all, Kind::kCame, "hard") &&
                   has(all, Kind::kCame, "tmpfile");
        },
        10000);
    std::vector<std::string> came = names_of(seen, Kind::kCame);
    std::sort(came.begin(), came.end());
    EXPECT_EQ(came, (std::vector<std::string>{"hard", "tmpfile"}));
    for (const auto &e : seen) {
        if (e.kind == Kind::kCame) {
            EXPECT_EQ(e.size, e.name == "hard" ? 700 : 900) << e.name;
        }
    }
    // Five settle times more: the open file and the one being read stay
    // unsaid.
    EXPECT_EQ(names_of(poll_for(500), Kind::kCame), std::vector<std::string>{});
    (void)close(reader);
    seen = poll_until(
        [](const auto &all) { return has(all, Kind::kCame, "read"); }, 10000);
    EXPECT_EQ(names_of(seen, Kind::kCame), std::vector<std::string>{"read"});
    (void)close(idle);
    seen = poll_until(
        [](const auto &all) { return has(all, Kind::kCame, "idle"); }, 10000);
    EXPECT_EQ(names_of(seen, Kind::kCame), std::vector<std::string>{"idle"});
}

// More events than the queue holds while no one reads: the folder is read
// again, what went is told, and what came settles and is told.
TEST_F(FolderWatchTest, LostEventsAreMadeUpByReadingAgain) {
    for (const char *name : {"stays", "goes"}) {
        const int fd = open_file(name, O_TRUNC);
        write_piece(fd, 50);
        (void)close(fd);
    }
    (void)poll_until(
        [](const auto &all) {
            return has(all, Kind::kCame, "goes") &&
                   has(all, Kind::kCame, "stays");
        },
        10000);
    long queued = 16384;
    std::ifstream("/proc/sys/fs/inotify/max_queued_events") >> queued;
    // Each pair of names is two events that no merging folds together.
    for (long i = 0; i <= queued / 2; ++i) {
        const std::string junk = dir_ + "/junk" + std::to_string(i);
        (void)close(open(junk.c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0644));
        (void)unlink(junk.c_str());
    }
    ASSERT_EQ(unlink((dir_ + "/goes").c_str()), 0);
    const int fd = open_file("new", O_TRUNC);
    write_piece(fd, 70);
    (void)close(fd);

    const auto seen = poll_until(
        [](const auto &all) { return has(all, Kind::kCame, "new"); }, 10000);
    EXPECT_TRUE(has(seen, Kind::kLost));
    EXPECT_EQ(std::count_if(seen.begin(), seen.end(),
                            [](const auto &e) {
                                return e.kind == Kind::kWent &&
                                       e.name == "goes";
                            }),
              1);
    EXPECT_EQ(names_of(seen, Kind::kCame), std::vector<std::string>{"new"});
    EXPECT_TRUE(watch_.has("stays"));
    EXPECT_TRUE(watch_.has("new"));
    EXPECT_FALSE(watch_.has("goes"));
}

// The folder removed while a descriptor holds it open (its own events do
// not come then), or replaced by another folder at its path: the watch
// ends, within its check interval.
TEST_F(FolderWatchTest, FolderRemovedOrReplacedEndsTheWatch) {
    for (const bool again : {false, true}) {
        SCOPED_TRACE(again ? "made again" : "removed");
        const int fd = open_file("a", O_TRUNC);
        (void)close(fd);
        const int held = open(dir_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        ASSERT_GE(held, 0);
        ASSERT_EQ(unlink((dir_ + "/a").c_str()), 0);
        ASSERT_EQ(rmdir(dir_.c_str()), 0);
        if (again) {
            ASSERT_EQ(mkdir(dir_.c_str(), 0700), 0);
        }
        const auto seen = poll_until(
            [](const auto &all) { return has(all, Kind::kGone); }, 10000);
        EXPECT_TRUE(has(seen, Kind::kGone));
        EXPECT_FALSE(watch_.watching());
        (void)close(held);
        if (!again) {
            ASSERT_EQ(mkdir(dir_.c_str(), 0700), 0);
        }
        ASSERT_TRUE(watch_.start(dir_));
    }
}

TEST(RateLimitTest, LimitThenOneCountAtTheMinutesEnd) {
    constexpr long long kMinute = front_end::events::RateLimit::kWindowMs;
    front_end::events::RateLimit limit(3);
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
    front_end::events::RateLimit one(1);
    EXPECT_TRUE(one.pass("c", 0));
    EXPECT_FALSE(one.pass("c", 1));
    EXPECT_FALSE(one.pass("c", kMinute + 5));
    const auto late = one.ended(kMinute + 6);
    ASSERT_EQ(late.size(), 1u);
    EXPECT_EQ(late[0].second, 2u);
}

}  // namespace
