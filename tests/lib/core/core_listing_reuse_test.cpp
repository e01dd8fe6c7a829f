// Reuse of a core directory listing between calls: every answer must be the
// one a fresh listing at that call gives, whether the listing was reused,
// changed in place, read for the call alone, or read and kept.  Every test
// runs twice: with the inotify watch (a listing is kept at once and told
// of every change), and where inotify cannot vouch (inotify_init1 made to
// fail: the settled rule alone).
//
// The directories of the "settled" pool (one pool for each way) are made
// once, before the suite, and left alone for more than 2 s, so that the
// first call on one keeps its listing either way.  Where a directory must
// stay unsettled (just written, or just changed), the settling margin is
// lengthened past any test's time, so that it stays so however slow the
// machine.  The randomized test shortens the settling time to nothing;
// where inotify cannot vouch it waits out the file system's clock tick
// after every change, and with the watch it does not wait at all.

#include <fcntl.h>
#include <poll.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <sys/ioctl.h>
#include <sys/signalfd.h>
#include <sys/stat.h>
#include <sys/timerfd.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <functional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "core/archive_names.h"
#include "core/catalogue_key.h"
#include "core/kept_listing.h"
#include "support/core_dir_fixture.h"
#include "support/fault_injection.h"
#include "sysmgrcmi.h"
#include "testing/test_control.h"
#include "toolbox/archive_name.h"

namespace {

namespace faults = testing_support::faults;
using sysmgrcmi::testing::test_control;
using sysmgrcmi::testing::TestOp;
using sysmgrcmi::testing::WatchFaults;

// How a listing may be kept: told of changes by the watch, or only while
// the directory is settled.
enum class Keeping { kWatched, kSettledRule };

constexpr uint32_t kModule1 = 22, kModule2 = 23, kUnknownEntity = 5;

const std::vector<std::string> kBase = {
    "c_0x102_zz_log.4.tar.gz",      "c_0x102_zz_log.7.tar.gz",
    "c_0x102_abc_log.3.tar.gz",     "c_0x202_a_log.1.tar.gz",
    "c_0x202_a_log.12.tar.gz",      "c_0x502_vsan_mgr_log.7012.tar.gz",
    "c_0x102_zz_log.9.tar.gz.done", "notes.txt"};

void create_file(const std::string &path) {
    int fd = open(path.c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0644);
    ASSERT_GE(fd, 0) << path;
    close(fd);
}

std::string make_directory(const std::string &parent, const std::string &leaf,
                           const std::vector<std::string> &names) {
    const std::string dir = parent + "/" + leaf;
    EXPECT_EQ(mkdir(dir.c_str(), 0755), 0) << dir;
    for (const auto &n : names) create_file(dir + "/" + n);
    return dir;
}

// One call's whole answer.
struct Answer {
    uint32_t rc;
    sysmgrcmi_core_entry entry;
    std::string path;
    bool operator==(const Answer &o) const {
        return rc == o.rc && memcmp(&entry, &o.entry, sizeof entry) == 0 &&
               path == o.path;
    }
};

std::ostream &operator<<(std::ostream &out, const Answer &a) {
    return out << "rc 0x" << std::hex << a.rc << std::dec << " ("
               << a.entry.mod_num << ", " << a.entry.proc_name << ", pid "
               << a.entry.pid << ", #" << a.entry.instance << ") " << a.path;
}

Answer entry_call(uint32_t entity, const std::string &name, uint32_t instance,
                  int32_t mode) {
    Answer a{};
    memset(&a.entry, 0x5A, sizeof a.entry);
    a.rc = sysmgrcmi_get_core_entry(1, entity, name.c_str(), instance, mode,
                                    &a.entry);
    return a;
}

Answer uri_call(const std::string &uri) {
    Answer a{};
    const char *path = "untouched";
    a.rc = sysmgrcmi_core_uri_to_path(1, uri.c_str(), &path);
    a.path = path;
    return a;
}

// A call as made, with the directory readings it cost, and the same call
// answered from a fresh listing.
template <typename Call>
Answer checked(Call call, uint64_t &readings) {
    const uint64_t before =
        static_cast<uint64_t>(test_control({TestOp::kDirectoryReadings}));
    const Answer got = call();
    readings =
        static_cast<uint64_t>(test_control({TestOp::kDirectoryReadings})) -
        before;
    test_control({TestOp::kListingReuse, false});
    const Answer fresh = call();
    test_control({TestOp::kListingReuse, true});
    EXPECT_EQ(got, fresh);
    return got;
}

class ListingReuseTest : public SimTest,
                         public ::testing::WithParamInterface<Keeping> {
protected:
    // The settled pools: directories nobody touches for 2.1 s before the
    // first test, one pool for each way of keeping.
    static constexpr int kSettled = 14;
    static void SetUpTestSuite() {
        const char *tmp = getenv("TMPDIR");
        std::string templ = std::string(tmp != nullptr ? tmp : "/tmp") +
                            "/sysmgrcmi-reuse-XXXXXX";
        std::vector<char> buf(templ.begin(), templ.end());
        buf.push_back('\0');
        ASSERT_NE(mkdtemp(buf.data()), nullptr);
        root_ = buf.data();
        ASSERT_EQ(chmod(root_.c_str(), 0755), 0);
        for (int pool = 0; pool < 2; ++pool) {
            for (int i = 0; i < kSettled; ++i)
                pools_[pool].push_back(make_directory(
                    root_,
                    "settled" + std::to_string(pool) + "-" + std::to_string(i),
                    kBase));
            // Readable by its owner alone, for the test that drops
            // privileges.
            ASSERT_EQ(chmod(pools_[pool][kOwnerOnly].c_str(), 0700), 0);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2100));
    }
    static void TearDownTestSuite() {
        (void)system(
            ("chmod -R u+rwx '" + root_ + "'; rm -rf '" + root_ + "'").c_str());
    }
    void SetUp() override {
        SimTest::SetUp();
        test_control(
            {.op = TestOp::kWatchFaults, .faults = {.init_fails = !watched()}});
        settled_ = pools_[watched() ? 0 : 1];
    }
    void TearDown() override {
        release_kept_listing();
        EXPECT_EQ(test_control({TestOp::kWatchDescriptor}), -1)
            << "the watch goes with the directory";
        test_control({.op = TestOp::kWatchFaults, .faults = {}});
        test_control({TestOp::kSettleMargin, kSettleMarginNs});
        test_control({TestOp::kListingReuse, true});
        SimTest::TearDown();
    }

    static bool watched() { return GetParam() == Keeping::kWatched; }

    // A call on a path that does not exist lets the kept listing go.
    static void release_kept_listing() {
        sim_set_directory(6, "/nonexistent/core");
        sysmgrcmi_core_entry e{};
        (void)sysmgrcmi_get_core_entry(1, kModule1, "zz", 1, SYSMGRCMI_CORE_GET,
                                       &e);
    }

    // A directory just written, of the test's own.
    std::string fresh_directory(const std::string &leaf) {
        return make_directory(root_, leaf + (watched() ? "-w" : "-s"), kBase);
    }

    // The three kinds of call, each checked against a fresh listing.
    static Answer get(uint32_t entity, const char *name, uint32_t instance,
                      uint64_t &readings) {
        return checked(
            [&] {
                return entry_call(entity, name, instance, SYSMGRCMI_CORE_GET);
            },
            readings);
    }
    static Answer getnext(uint32_t entity, const std::string &name,
                          uint32_t instance, uint64_t &readings) {
        return checked(
            [&] {
                return entry_call(entity, name, instance,
                                  SYSMGRCMI_CORE_GETNEXT);
            },
            readings);
    }
    static Answer uri(const char *text, uint64_t &readings) {
        return checked([&] { return uri_call(text); }, readings);
    }

    static constexpr int kOwnerOnly = kSettled - 1;
    static inline std::string root_;
    static inline std::vector<std::string> pools_[2];
    std::vector<std::string> settled_;
};

INSTANTIATE_TEST_SUITE_P(Keeping, ListingReuseTest,
                         ::testing::Values(Keeping::kWatched,
                                           Keeping::kSettledRule),
                         [](const ::testing::TestParamInfo<Keeping> &info) {
                             return info.param == Keeping::kWatched
                                        ? "Watched"
                                        : "SettledRule";
                         });

TEST_P(ListingReuseTest, SettledDirectoryIsReadOnceForAWalkWithGetsAndUris) {
    sim_set_directory(6, settled_[0].c_str());
    const size_t blocks = testing_support::live_blocks();
    uint64_t readings = 0;
    uint64_t total = 0;
    uint32_t entity = kUnknownEntity, instance = 0;
    std::string name;
    std::vector<int32_t> pids;
    uint64_t events = 0;
    for (int step = 0; step < 10; ++step) {
        const Answer a = getnext(entity, name, instance, readings);
        total += readings;
        if (step == 0) {
            EXPECT_EQ(readings, 1u) << "the first call reads and keeps";
            EXPECT_GT(testing_support::live_blocks(), blocks);
            events = static_cast<uint64_t>(
                test_control({TestOp::kWatchEventReadings}));
        }
        if (a.rc != 0) break;
        pids.push_back(a.entry.pid);
        entity = a.entry.entity_index;
        name = a.entry.proc_name;
        instance = a.entry.instance;
        (void)get(entity, name.c_str(), instance, readings);
        total += readings;
        const std::string text = "core://" + std::to_string(a.entry.mod_num) +
                                 "/" + std::to_string(a.entry.pid);
        const uint32_t rc = uri(text.c_str(), readings).rc;
        EXPECT_TRUE(rc == 0 || rc == SYSMGRCMI_ERR_MULTIPLE_MATCHES) << text;
        total += readings;
        (void)uri("core://1/4", readings);
        total += readings;
    }
    EXPECT_EQ(pids, (std::vector<int32_t>{4, 7, 3, 1, 12, 7012}));
    EXPECT_EQ(total, 1u) << "one reading for 6 x 4 + 1 calls";
    EXPECT_EQ(
        static_cast<uint64_t>(test_control({TestOp::kWatchEventReadings})),
        events)
        << "settled: the watch's queue is not even read";
}

// Just written: read at every call where inotify cannot vouch, read once
// and kept under the watch.
TEST_P(ListingReuseTest, UnsettledDirectoryIsReadAtEveryCallUnlessWatched) {
    test_control({TestOp::kSettleMargin, kNeverSettledNs});
    const std::string dir = fresh_directory("fresh-unsettled");
    sim_set_directory(6, dir.c_str());
    const size_t blocks = testing_support::live_blocks();
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        const uint64_t first = watched() && i == 0 ? 1 : 0;
        uint64_t readings = 0;
        EXPECT_EQ(getnext(kModule1, "zz", 1, readings).entry.pid, 7);
        EXPECT_EQ(readings, watched() ? first : 1u);
        EXPECT_EQ(get(kModule2, "a", 2, readings).entry.pid, 12);
        EXPECT_EQ(readings, watched() ? 0u : 1u);
        EXPECT_EQ(testing_support::live_blocks(), blocks + (watched() ? 3 : 0))
            << "kept under the watch alone";
    }
}

// Each change, made right after a call: on a directory whose listing was
// kept (settled), and on one that was just written (the same clock tick).
struct Change {
    const char *what;
    void (*apply)(const std::string &dir);
    const char *key;  // a GETNEXT key on module 1 whose answer it changes
    uint32_t instance;
};

const Change kChanges[] = {
    {"add",
     [](const std::string &d) { create_file(d + "/c_0x102_zz_log.5.tar.gz"); },
     "zz", 1},
    {"remove",
     [](const std::string &d) {
         ASSERT_EQ(unlink((d + "/c_0x102_zz_log.7.tar.gz").c_str()), 0);
     },
     "zz", 1},
    {"rename",
     [](const std::string &d) {
         ASSERT_EQ(rename((d + "/c_0x102_zz_log.4.tar.gz").c_str(),
                          (d + "/c_0x102_zz_log.8.tar.gz").c_str()),
                   0);
     },
     "zz", 0},
    {"rename into the filter",
     [](const std::string &d) {
         ASSERT_EQ(rename((d + "/notes.txt").c_str(),
                          (d + "/c_0x102_b_log.2.tar.gz").c_str()),
                   0);
     },
     "", 0},
};

TEST_P(ListingReuseTest, ChangesBetweenTwoCallsAreSeen) {
    int slot = 1;
    for (const bool settled : {true, false}) {
        for (const auto &change : kChanges) {
            SCOPED_TRACE(std::string(change.what) +
                         (settled ? " after settling" : " in the same tick"));
            // A pool's directory is settled by the library's margin; one
            // just written is not, by any.
            test_control({TestOp::kSettleMargin,
                          settled ? kSettleMarginNs : kNeverSettledNs});
            const std::string dir =
                settled ? settled_[slot++]
                        : fresh_directory(std::string("tick-") + change.what);
            sim_set_directory(6, dir.c_str());
            uint64_t readings = 0, total = 0;
            const Answer before =
                getnext(kModule1, change.key, change.instance, readings);
            EXPECT_EQ(readings, 1u);
            (void)get(kModule1, "zz", 2, readings);
            EXPECT_EQ(readings, settled || watched() ? 0u : 1u);
            change.apply(dir);
            // Changed now, and so unsettled by any margin from here on.
            test_control({TestOp::kSettleMargin, kNeverSettledNs});
            // Where inotify cannot vouch, every call after the change lists
            // anew: the directory has changed, and is no longer settled.
            // The watch tells the kept listing of the change instead.
            const uint64_t each = watched() ? 0 : 1;
            for (int round = 0; round < 2; ++round) {
                const Answer after =
                    getnext(kModule1, change.key, change.instance, readings);
                EXPECT_EQ(readings, each);
                total = 0;
                auto count = [&] { total += readings; };
                (void)getnext(kModule1, "zz", 1, readings), count();
                (void)getnext(kModule1, "zz", 2, readings), count();
                (void)getnext(kModule1, "", 0, readings), count();
                (void)get(kModule1, "zz", 1, readings), count();
                (void)get(kModule1, "zz", 2, readings), count();
                (void)get(kModule1, "zz", 3, readings), count();
                (void)uri("core://1/8", readings), count();
                (void)uri("core://1/7", readings), count();
                (void)uri("core://1/2", readings), count();
                EXPECT_EQ(total, 9 * each);
                EXPECT_NE(after, before);
            }
        }
    }
}

TEST_P(ListingReuseTest, DirectoryReplacedEmptiedOrRemoved) {
    uint64_t readings = 0;
    // Replaced: another directory renamed to its path.
    {
        const std::string dir = settled_[5], other = settled_[6];
        ASSERT_EQ(rename((other + "/c_0x102_abc_log.3.tar.gz").c_str(),
                         (other + "/c_0x102_abd_log.33.tar.gz").c_str()),
                  0);
        sim_set_directory(6, dir.c_str());
        EXPECT_EQ(get(kModule1, "abc", 1, readings).rc, 0u);
        ASSERT_EQ(rename(dir.c_str(), (dir + ".old").c_str()), 0);
        ASSERT_EQ(rename(other.c_str(), dir.c_str()), 0);
        EXPECT_EQ(get(kModule1, "abc", 1, readings).rc,
                  SYSMGRCMI_ERR_NOT_FOUND);
        EXPECT_EQ(readings, 1u);
        EXPECT_EQ(get(kModule1, "abd", 1, readings).entry.pid, 33);
    }
    // Emptied.
    {
        const std::string dir = settled_[7];
        sim_set_directory(6, dir.c_str());
        EXPECT_EQ(getnext(kModule1, "zz", 0, readings).rc, 0u);
        for (const auto &n : kBase)
            ASSERT_EQ(unlink((dir + "/" + n).c_str()), 0);
        EXPECT_EQ(getnext(kModule1, "zz", 0, readings).rc,
                  SYSMGRCMI_ERR_NOT_FOUND);
        EXPECT_EQ(uri("core://1/4", readings).rc, SYSMGRCMI_ERR_NOT_FOUND);
    }
    // Removed.
    {
        const std::string dir = settled_[8];
        sim_set_directory(6, dir.c_str());
        EXPECT_EQ(uri("core://1/4", readings).rc, 0u);
        ASSERT_EQ(system(("rm -rf '" + dir + "'").c_str()), 0);
        EXPECT_EQ(uri("core://1/4", readings).rc, SYSMGRCMI_ERRNO_CODE(ENOENT));
        EXPECT_EQ(get(kModule1, "zz", 1, readings).rc,
                  SYSMGRCMI_ERRNO_CODE(ENOENT));
    }
}

// Runs check in a child without privileges; its exit status is the result.
int in_unprivileged_child(int (*check)()) {
    pid_t child = fork();
    if (child < 0) return -1;
    if (child == 0) {
        if (geteuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0))
            _exit(3);
        _exit(check());
    }
    int status = 0;
    if (waitpid(child, &status, 0) != child || !WIFEXITED(status)) return -1;
    return WEXITSTATUS(status);
}

int unreadable_answers_eacces() {
    sysmgrcmi_core_entry e{};
    const char *path = nullptr;
    const bool ok =
        sysmgrcmi_get_core_entry(1, kModule1, "zz", 1, SYSMGRCMI_CORE_GET,
                                 &e) == SYSMGRCMI_ERRNO_CODE(EACCES) &&
        sysmgrcmi_get_core_entry(1, kModule1, "zz", 1, SYSMGRCMI_CORE_GETNEXT,
                                 &e) == SYSMGRCMI_ERRNO_CODE(EACCES) &&
        sysmgrcmi_core_uri_to_path(1, "core://1/4", &path) ==
            SYSMGRCMI_ERRNO_CODE(EACCES);
    return ok ? 0 : 1;
}

TEST_P(ListingReuseTest, UnreadableDirectoryIsNeverAnsweredFromTheKeptOne) {
    if (geteuid() != 0) GTEST_SKIP() << "needs to drop privileges";
    uint64_t readings = 0;
    // Made unreadable after its listing was kept.
    sim_set_directory(6, settled_[9].c_str());
    EXPECT_EQ(get(kModule1, "zz", 1, readings).rc, 0u);
    ASSERT_EQ(chmod(settled_[9].c_str(), 0), 0);
    EXPECT_EQ(in_unprivileged_child(unreadable_answers_eacces), 0);
    ASSERT_EQ(chmod(settled_[9].c_str(), 0755), 0);
    // Unchanged, but the caller has dropped the privileges it was read
    // with.
    sim_set_directory(6, settled_[kOwnerOnly].c_str());
    EXPECT_EQ(get(kModule1, "zz", 1, readings).rc, 0u);
    EXPECT_EQ(get(kModule1, "zz", 2, readings).rc, 0u);
    EXPECT_EQ(readings, 0u) << "kept";
    EXPECT_EQ(in_unprivileged_child(unreadable_answers_eacces), 0);
}

TEST_P(ListingReuseTest, DirectoryLookupAnsweringAnotherPath) {
    uint64_t readings = 0;
    const std::string a = settled_[10], b = settled_[11];
    ASSERT_EQ(unlink((b + "/c_0x102_zz_log.4.tar.gz").c_str()), 0);
    sim_set_directory(6, a.c_str());
    EXPECT_EQ(get(kModule1, "zz", 1, readings).entry.pid, 4);
    EXPECT_EQ(get(kModule1, "zz", 1, readings).entry.pid, 4);
    EXPECT_EQ(readings, 0u);
    sim_set_directory(6, b.c_str());
    EXPECT_EQ(get(kModule1, "zz", 1, readings).entry.pid, 7);
    EXPECT_EQ(readings, 1u);
    // The same directory under another path text is listed anew.
    const std::string same = a + "/.";
    sim_set_directory(6, same.c_str());
    const Answer other_text = get(kModule1, "zz", 1, readings);
    EXPECT_EQ(readings, 1u);
    EXPECT_EQ(other_text.entry.pid, 4);
    sim_set_directory(6, a.c_str());
    EXPECT_EQ(get(kModule1, "zz", 1, readings).entry.pid, 4);
    EXPECT_EQ(readings, 1u) << "the kept listing was another path's";
    EXPECT_EQ(get(kModule1, "zz", 1, readings).entry.pid, 4);
    EXPECT_EQ(readings, 0u);
}

// One listing and, under the watch, one descriptor: both replaced when a
// call asks for another directory.
TEST_P(ListingReuseTest, AtMostOneListingIsKept) {
    const size_t blocks = testing_support::live_blocks();
    const size_t fds = testing_support::open_fd_count();
    const size_t watch_fds = watched() ? 1 : 0;
    uint64_t readings = 0;
    sim_set_directory(6, settled_[12].c_str());
    (void)get(kModule1, "zz", 1, readings);
    const size_t kept = testing_support::live_blocks() - blocks;
    EXPECT_EQ(kept, 3u) << "names, entries, walk";
    EXPECT_EQ(testing_support::open_fd_count(), fds + watch_fds);
    sim_set_directory(6, settled_[0].c_str());
    (void)get(kModule1, "zz", 1, readings);
    EXPECT_EQ(testing_support::live_blocks() - blocks, kept) << "replaced";
    EXPECT_EQ(testing_support::open_fd_count(), fds + watch_fds);
    release_kept_listing();
    EXPECT_EQ(testing_support::live_blocks(), blocks);
    EXPECT_EQ(testing_support::open_fd_count(), fds);
}

// Whether a listing of these names can take changes in place: no two
// names of the catalogue tie, and not both a name without a second '_' and
// one of process-name length 0 (directory_names.h).
bool holdable_in_place(const std::vector<std::string> &names) {
    std::vector<std::string> listed;
    bool no_second = false, zero = false;
    for (const auto &n : names) {
        if (!sysmgrcmi::archive_passes_fixed_tests(n.c_str())) continue;
        switch (sysmgrcmi::catalogue_name_length_kind(n.c_str())) {
            case sysmgrcmi::NameLengthKind::kNoSecondUnderscore:
                no_second = true;
                break;
            case sysmgrcmi::NameLengthKind::kZero:
                zero = true;
                break;
            case sysmgrcmi::NameLengthKind::kOther:
                break;
        }
        listed.push_back(n);
    }
    if (no_second && zero) return false;
    for (size_t i = 0; i < listed.size(); ++i)
        for (size_t j = i + 1; j < listed.size(); ++j)
            if (sysmgrcmi::compare_archive_names(listed[i].c_str(),
                                                 listed[j].c_str()) == 0)
                return false;
    return true;
}

TEST_P(ListingReuseTest, RandomChangesAndCallsAnswerAsFreshListings) {
    // Where inotify cannot vouch, settled at once (no margin, the clock tick
    // waited out after every change below); under the watch, no call may
    // lean on the settled rule: no directory meets the margin.
    test_control({TestOp::kSettleMargin, watched() ? kNeverSettledNs : 0});
    const std::string dir = fresh_directory("random");
    sim_set_directory(6, dir.c_str());
    std::mt19937 random(20261223);
    auto pick = [&](size_t n) { return static_cast<size_t>(random() % n); };
    const char *procs[] = {"a", "zz", "ab", "p.q", "my_proc", ""};
    const char *leads[] = {"c", "x.y", "core"};
    const char *ids[] = {"0x102",    "0x101",  "0x202", "0x10",
                         "0x000102", "0x1102", "0x302"};
    auto random_name = [&] {
        std::string n = std::string(leads[pick(3)]) + "_" + ids[pick(7)] + "_" +
                        procs[pick(6)] + "_log." + std::to_string(pick(40)) +
                        ".tar.gz";
        if (pick(10) == 0) n += ".done";
        if (pick(12) == 0)
            n = "c_0x102_nolog." + std::to_string(pick(9)) + ".tar.gz";
        // Names of no second '_' and of process-name length 0, which
        // together leave the catalogue order without a strict order.
        if (pick(25) == 0) n = "c_0x1" + std::to_string(pick(9)) + ".tar.gz";
        if (pick(25) == 0)
            n = "c_0x102_.x" + std::to_string(pick(9)) + "_log.1.tar.gz";
        // Names that tie in catalogue order (the reading's order decides),
        // and names outside the catalogue.
        if (pick(20) == 0)
            n = "c_0x102_t_log.7." + std::to_string(pick(4)) + ".tar.gz";
        if (pick(8) == 0) n = "new_" + std::to_string(pick(6)) + ".txt";
        return n;
    };
    // Where inotify cannot vouch, a change must stamp the directory with
    // other times than the reading before it saw: the clock tick is waited
    // out.  The watch must see a change within the same tick.
    auto after_change = [&] {
        if (!watched()) {
            ASSERT_TRUE(testing_support::wait_out_the_tick(dir.c_str()));
        }
    };
    std::vector<std::string> present;
    for (const auto &n : kBase) present.push_back(n);
    // Calls and readings, apart for a directory whose names a listing
    // changed in place can hold (no ties, not both kinds of name that
    // leave the order without a strict order) and for one whose names it
    // cannot; and the changes of the directory's own times.
    uint64_t calls[2] = {}, readings[2] = {}, own_changes = 0, turns = 0;
    bool in_place = true;
    auto note = [&](uint64_t r) {
        ++calls[in_place];
        readings[in_place] += r;
    };
    for (int step = 0; step < 500; ++step) {
        SCOPED_TRACE(step);
        const size_t what = pick(11);
        const std::string n = random_name();
        const bool known =
            std::find(present.begin(), present.end(), n) != present.end();
        if ((what == 0 || what == 2) && known) continue;
        if (what == 0 || present.empty()) {
            create_file(dir + "/" + n);
            present.push_back(n);
            after_change();
        } else if (what == 1) {
            const size_t i = pick(present.size());
            ASSERT_EQ(unlink((dir + "/" + present[i]).c_str()), 0);
            present.erase(present.begin() + static_cast<long>(i));
            after_change();
        } else if (what == 2) {
            const size_t i = pick(present.size());
            ASSERT_EQ(rename((dir + "/" + present[i]).c_str(),
                             (dir + "/" + n).c_str()),
                      0);
            present[i] = n;
            after_change();
        } else if (what == 10) {
            // The directory's own times, or a name's.
            const bool own = pick(2) == 0;
            const std::string path =
                own ? dir : dir + "/" + present[pick(present.size())];
            ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), nullptr, 0), 0);
            own_changes += own;
            after_change();
        } else {
            const bool was_in_place = in_place;
            in_place = holdable_in_place(present);
            turns += in_place && !was_in_place;
            uint64_t r = 0;
            const uint32_t entity = 21 + static_cast<uint32_t>(pick(4));
            const char *proc = procs[pick(6)];
            const auto instance = static_cast<uint32_t>(pick(4));
            if (what < 6) {
                // A whole walk.
                uint32_t e = kUnknownEntity, in = 0;
                std::string name;
                for (int guard = 0; guard < 60; ++guard) {
                    const Answer a = getnext(e, name, in, r);
                    note(r);
                    if (a.rc != 0) break;
                    e = a.entry.entity_index;
                    name = a.entry.proc_name;
                    in = a.entry.instance;
                }
                continue;
            }
            if (what < 8) {
                (void)get(entity, proc, instance + 1, r);
            } else if (what < 9) {
                (void)getnext(entity, proc, instance, r);
            } else {
                const std::string text = "core://" + std::to_string(pick(4)) +
                                         "/" + std::to_string(pick(40));
                (void)uri(text.c_str(), r);
            }
            note(r);
        }
    }
    std::printf(
        "in place: %llu readings over %llu calls; else %llu over %llu;"
        " %llu changes of the directory's times, %llu turns\n",
        static_cast<unsigned long long>(readings[1]),
        static_cast<unsigned long long>(calls[1]),
        static_cast<unsigned long long>(readings[0]),
        static_cast<unsigned long long>(calls[0]),
        static_cast<unsigned long long>(own_changes),
        static_cast<unsigned long long>(turns));
    EXPECT_GT(calls[0], 50u) << "names a listing cannot take in place";
    EXPECT_GT(calls[1], 500u) << "names it can";
    if (watched()) {
        // The directory is read again only after a change of its own
        // times, or when it comes to hold names a listing changed in
        // place can hold again; every other change is told.
        EXPECT_LE(readings[1], 1 + own_changes + turns);
    } else {
        EXPECT_LT(readings[1] * 4, calls[1]) << "listings were reused";
    }
}

// ---- The watch ------------------------------------------------------------
//
// Every change of a watched directory, every way the watch can fail or be
// out of its depth, and what costs a reading: each call is checked against
// a fresh listing.

class ListingWatchTest : public SimTest {
protected:
    static void SetUpTestSuite() {
        const char *tmp = getenv("TMPDIR");
        std::string templ = std::string(tmp != nullptr ? tmp : "/tmp") +
                            "/sysmgrcmi-watch-XXXXXX";
        std::vector<char> buf(templ.begin(), templ.end());
        buf.push_back('\0');
        ASSERT_NE(mkdtemp(buf.data()), nullptr);
        root_ = buf.data();
        ASSERT_EQ(chmod(root_.c_str(), 0755), 0);
    }
    static void TearDownTestSuite() {
        (void)system(
            ("chmod -R u+rwx '" + root_ + "'; rm -rf '" + root_ + "'").c_str());
    }
    // The watch alone keeps a listing: no directory meets the settling
    // margin, however long a test takes.
    void SetUp() override {
        SimTest::SetUp();
        test_control({TestOp::kSettleMargin, kNeverSettledNs});
    }
    void TearDown() override {
        release();
        test_control({.op = TestOp::kWatchFaults, .faults = {}});
        test_control({TestOp::kSettleMargin, kSettleMarginNs});
        SimTest::TearDown();
    }

    // A call on a path that does not exist lets the kept listing and the
    // watch go.
    static void release() {
        sim_set_directory(6, "/nonexistent/core");
        sysmgrcmi_core_entry e{};
        (void)sysmgrcmi_get_core_entry(1, kModule1, "zz", 1, SYSMGRCMI_CORE_GET,
                                       &e);
        EXPECT_EQ(test_control({TestOp::kWatchDescriptor}), -1);
    }

    // A directory of the test's own, just written, given as the core
    // directory.
    std::string directory(const std::string &leaf,
                          const std::vector<std::string> &names = kBase) {
        const std::string dir = make_directory(root_, leaf, names);
        sim_set_directory(6, dir.c_str());
        return dir;
    }

    // A whole walk (or its first steps), GETs of every instance of two
    // processes and URIs of a few pids, each answered as a fresh listing
    // answers it; returns the readings they cost, the first call's in first
    // and the calls made in made.
    static uint64_t calls(uint64_t *first = nullptr, uint64_t *made = nullptr,
                          int walk_steps = 400) {
        uint64_t total = 0, r = 0, n = 0;
        uint32_t e = kUnknownEntity, in = 0;
        std::string name;
        for (int guard = 0; guard < walk_steps; ++guard) {
            const Answer a = checked(
                [&] { return entry_call(e, name, in, SYSMGRCMI_CORE_GETNEXT); },
                r);
            if (first != nullptr && guard == 0) *first = r;
            total += r;
            ++n;
            if (a.rc != 0) break;
            e = a.entry.entity_index;
            name = a.entry.proc_name;
            in = a.entry.instance;
        }
        for (const char *proc : {"zz", "a"})
            for (uint32_t instance = 1; instance <= 4; ++instance) {
                (void)checked(
                    [&] {
                        return entry_call(proc[0] == 'z' ? kModule1 : kModule2,
                                          proc, instance, SYSMGRCMI_CORE_GET);
                    },
                    r);
                total += r;
                ++n;
            }
        for (const char *text : {"core://1/4", "core://1/7", "core://2/1",
                                 "core://1/5", "core://5/7012"}) {
            (void)checked([&] { return uri_call(text); }, r);
            total += r;
            ++n;
        }
        if (made != nullptr) *made = n;
        return total;
    }

    static inline std::string root_;
};

void rename_or_fail(const std::string &from, const std::string &to) {
    ASSERT_EQ(rename(from.c_str(), to.c_str()), 0) << from << " -> " << to;
}

void unlink_or_fail(const std::string &path) {
    ASSERT_EQ(unlink(path.c_str()), 0) << path;
}

void touch_or_fail(const std::string &path) {
    ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), nullptr, 0), 0) << path;
}

// Changes that have nothing to do with the catalogue: the listing stays,
// and no call reads the directory again.
TEST_F(ListingWatchTest, UnrelatedChangesKeepTheListing) {
    const std::string dir = directory("unrelated");
    uint64_t first = 0;
    EXPECT_EQ(calls(&first), 1u);
    EXPECT_EQ(first, 1u);
    for (int k = 0; k < 40; ++k) {
        SCOPED_TRACE(k);
        const std::string n = dir + "/new_" + std::to_string(k) + ".txt";
        switch (k % 5) {
            case 0:
                create_file(n);
                break;
            case 1:
                touch_or_fail(dir + "/notes.txt");
                break;
            case 2:
                rename_or_fail(dir + "/notes.txt", dir + "/notes2.txt");
                rename_or_fail(dir + "/notes2.txt", dir + "/notes.txt");
                break;
            case 3:
                create_file(dir + "/c_0x102_zz_log.5.tar.gz.done");
                unlink_or_fail(dir + "/c_0x102_zz_log.5.tar.gz.done");
                break;
            case 4:
                // An archive's own times and mode: the listing holds names.
                touch_or_fail(dir + "/c_0x102_zz_log.4.tar.gz");
                ASSERT_EQ(chmod((dir + "/c_0x102_abc_log.3.tar.gz").c_str(),
                                0600 + (k & 1) * 044),
                          0);
                break;
        }
        EXPECT_EQ(calls(), 0u);
    }
}

// Every kind of change, made after a kept listing answered: what the next
// calls cost (0: told in place; 1: the directory read again) and that they
// answer as fresh listings.
TEST_F(ListingWatchTest, EveryKindOfChangeAnswersAsAFreshListing) {
    const std::string elsewhere = root_ + "/elsewhere";
    ASSERT_EQ(mkdir(elsewhere.c_str(), 0755), 0);
    struct Case {
        const char *what;
        std::function<void(const std::string &dir)> change;
        // Of the first call after the change: 0, told in place; 1, the
        // directory read again and its listing kept; 2, read again and
        // listed as scandir lists at every call (no strict order).
        uint64_t readings;
        bool ties = false;    // names that tie: no change is told in place
        bool nested = false;  // the directory within a parent of its own
    };
    const Case cases[] = {
        {"add", [](auto &d) { create_file(d + "/c_0x102_zz_log.5.tar.gz"); },
         0},
        {"add of another module",
         [](auto &d) { create_file(d + "/c_0x302_new_log.9.tar.gz"); }, 0},
        {"remove",
         [](auto &d) { unlink_or_fail(d + "/c_0x102_zz_log.7.tar.gz"); }, 0},
        {"remove every archive",
         [](auto &d) {
             for (const auto &n : kBase)
                 if (n.find("tar.gz") != std::string::npos &&
                     n.find(".done") == std::string::npos)
                     unlink_or_fail(d + "/" + n);
         },
         0},
        {"rename",
         [](auto &d) {
             rename_or_fail(d + "/c_0x102_zz_log.4.tar.gz",
                            d + "/c_0x102_zz_log.8.tar.gz");
         },
         0},
        {"rename into the filter",
         [](auto &d) {
             rename_or_fail(d + "/notes.txt", d + "/c_0x102_b_log.2.tar.gz");
         },
         0},
        {"rename out of the filter",
         [](auto &d) {
             rename_or_fail(d + "/c_0x202_a_log.1.tar.gz",
                            d + "/c_0x202_a_log.1.tar.gz.done");
         },
         0},
        {"rename over another archive",
         [](auto &d) {
             rename_or_fail(d + "/c_0x102_zz_log.4.tar.gz",
                            d + "/c_0x102_zz_log.7.tar.gz");
         },
         0},
        {"a directory named as an archive",
         [](auto &d) {
             ASSERT_EQ(mkdir((d + "/c_0x102_zz_log.6.tar.gz").c_str(), 0755),
                       0);
         },
         0},
        {"a link to nothing named as an archive",
         [](auto &d) {
             ASSERT_EQ(symlink("/nonexistent",
                               (d + "/c_0x102_zz_log.6.tar.gz").c_str()),
                       0);
         },
         0},
        {"a hard link from another directory",
         [&](auto &d) {
             create_file(elsewhere + "/x");
             ASSERT_EQ(link((elsewhere + "/x").c_str(),
                            (d + "/c_0x102_zz_log.6.tar.gz").c_str()),
                       0);
             unlink_or_fail(elsewhere + "/x");
         },
         0},
        {"moved in and out",
         [&](auto &d) {
             create_file(elsewhere + "/c_0x102_zz_log.6.tar.gz");
             rename_or_fail(elsewhere + "/c_0x102_zz_log.6.tar.gz",
                            d + "/c_0x102_zz_log.6.tar.gz");
             rename_or_fail(d + "/c_0x102_abc_log.3.tar.gz",
                            elsewhere + "/c_0x102_abc_log.3.tar.gz");
             unlink_or_fail(elsewhere + "/c_0x102_abc_log.3.tar.gz");
         },
         0},
        {"removed and made again",
         [](auto &d) {
             unlink_or_fail(d + "/c_0x102_zz_log.7.tar.gz");
             create_file(d + "/c_0x102_zz_log.7.tar.gz");
         },
         0},
        {"the directory touched", [](auto &d) { touch_or_fail(d); }, 1},
        {"the directory's time set back",
         [](auto &d) {
             struct stat st;
             ASSERT_EQ(stat(d.c_str(), &st), 0);
             create_file(d + "/c_0x102_zz_log.5.tar.gz");
             const struct timespec times[2] = {st.st_atim, st.st_mtim};
             ASSERT_EQ(utimensat(AT_FDCWD, d.c_str(), times, 0), 0);
         },
         1},
        {"the directory's mode",
         [](auto &d) { ASSERT_EQ(chmod(d.c_str(), 0750), 0); }, 1},
        {"the directory replaced",
         [](auto &d) {
             const std::string other = make_directory(
                 root_, "other", {"c_0x102_zz_log.44.tar.gz", "x.txt"});
             rename_or_fail(d, d + ".old");
             rename_or_fail(other, d);
         },
         1},
        {"the directory moved away and back",
         [](auto &d) {
             rename_or_fail(d, d + ".away");
             create_file(d + ".away/c_0x102_zz_log.5.tar.gz");
             rename_or_fail(d + ".away", d);
         },
         1},
        {"the directory removed and made again",
         [](auto &d) {
             ASSERT_EQ(system(("rm -rf '" + d + "'").c_str()), 0);
             ASSERT_EQ(mkdir(d.c_str(), 0755), 0);
             create_file(d + "/c_0x102_zz_log.1.tar.gz");
         },
         1},
        {"its parent renamed, and another made at its path",
         [](auto &d) {
             const std::string parent = d.substr(0, d.rfind('/'));
             rename_or_fail(parent, parent + ".old");
             ASSERT_EQ(mkdir(parent.c_str(), 0755), 0);
             ASSERT_EQ(mkdir(d.c_str(), 0755), 0);
             create_file(d + "/c_0x102_zz_log.1.tar.gz");
             // A change the watch tells, of the directory no longer there.
             create_file(parent + ".old/core/c_0x102_zz_log.2.tar.gz");
         },
         1, false, true},
        {"events lost", [](auto &) { test_control({TestOp::kOverflowWatch}); },
         1},
        {"a change the watch did not see",
         [](auto &d) {
             create_file(d + "/c_0x102_zz_log.5.tar.gz");
             test_control({TestOp::kHideWatchEvents});
         },
         1},
        {"a name that ties with a listed one",
         [](auto &d) { create_file(d + "/c_0x102_zz_log.7.x.tar.gz"); }, 1,
         true},
        {"a name without a second '_' beside an empty process name",
         [](auto &d) {
             create_file(d + "/c_0x102_.x_log.1.tar.gz");
             create_file(d + "/c_0x1z.tar.gz");
         },
         2},
        {"more archives at once than are told in place",
         [](auto &d) {
             for (int pid = 100; pid < 400; ++pid)
                 create_file(d + "/c_0x102_zz_log." + std::to_string(pid) +
                             ".tar.gz");
         },
         1},
    };
    int k = 0;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        const std::string leaf = "kind" + std::to_string(k++);
        if (c.nested) {
            ASSERT_EQ(mkdir((root_ + "/" + leaf).c_str(), 0755), 0);
        }
        const std::string dir = directory(c.nested ? leaf + "/core" : leaf);
        EXPECT_EQ(calls(), 1u);
        EXPECT_EQ(calls(), 0u);
        c.change(dir);
        uint64_t first = 0, made = 0;
        const uint64_t total = calls(&first, &made);
        EXPECT_EQ(first, c.readings);
        if (c.readings < 2)
            EXPECT_EQ(total, c.readings)
                << "the calls after the first reuse its listing";
        else
            EXPECT_EQ(total, 2 * made);
        // And the next change is told in place again.
        create_file(dir + "/c_0x202_a_log.77.tar.gz");
        const uint64_t next = calls(&first, &made);
        if (c.readings == 2)
            EXPECT_EQ(next, 2 * made);
        else
            EXPECT_EQ(next, c.ties ? 1u : 0u);
    }
}

// More events than the queue holds: the kernel drops the rest and says so,
// and the listing is read again.
TEST_F(ListingWatchTest, QueueOverflowReadsTheDirectoryAgain) {
    long limit = 0;
    if (FILE *f = fopen("/proc/sys/fs/inotify/max_queued_events", "r")) {
        if (fscanf(f, "%ld", &limit) != 1) limit = 0;
        fclose(f);
    }
    if (limit <= 0 || limit > 1 << 20) GTEST_SKIP() << "queue of " << limit;
    const std::string dir = directory("overflow");
    EXPECT_EQ(calls(), 1u);
    // Events of an archive's own times, two files in turn so that no
    // event repeats the one before it (which the kernel would merge); the
    // archive added last is in no event read.
    for (long i = 0; i <= limit; ++i)
        touch_or_fail(dir +
                      (i % 2 != 0 ? "/notes.txt" : "/c_0x102_zz_log.4.tar.gz"));
    create_file(dir + "/c_0x102_zz_log.5.tar.gz");
    uint64_t first = 0;
    EXPECT_EQ(calls(&first), 1u);
    EXPECT_EQ(first, 1u);
    create_file(dir + "/c_0x102_zz_log.6.tar.gz");
    EXPECT_EQ(calls(), 0u) << "watched again";
}

// A forked child shares the parent's queue: it must neither trust the
// parent's watch nor read its events.
TEST_F(ListingWatchTest, ForkedChildDoesNotTrustTheParentsWatch) {
    const std::string dir = directory("fork");
    EXPECT_EQ(calls(), 1u);
    EXPECT_EQ(calls(), 0u);
    // Queued for the parent, and not yet read.
    create_file(dir + "/c_0x102_zz_log.5.tar.gz");
    const int parent_fd = test_control({TestOp::kWatchDescriptor});
    ASSERT_GE(parent_fd, 0);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // Only _exit from here: the child's result is its exit status.
        uint64_t first = 0;
        const uint64_t readings = calls(&first);
        int status = 0;
        if (::testing::Test::HasFailure()) status |= 1;
        if (first != 1) status |= 2;     // read afresh
        if (readings != 1) status |= 4;  // and kept under its own watch
        create_file(dir + "/c_0x102_zz_log.8.tar.gz");
        if (calls() != 0) status |= 8;
        unlink_or_fail(dir + "/c_0x102_zz_log.8.tar.gz");
        if (calls() != 0) status |= 16;
        _exit(status);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    // The parent's events are still there, and its watch still its own.
    EXPECT_EQ(test_control({TestOp::kWatchDescriptor}), parent_fd);
    uint64_t first = 0;
    EXPECT_EQ(calls(&first), 0u) << "told of the child's and its own changes";
}

// inotify_add_watch failing, a file system whose changes a watch does not
// see, or no fdinfo to tell the instance from another descriptor by: the
// settled rule, and no descriptor left open.
TEST_F(ListingWatchTest, WhereTheWatchCannotVouchTheSettledRuleApplies) {
    const WatchFaults faults[] = {{.init_fails = true},
                                  {.add_fails = true},
                                  {.remote = true},
                                  {.fdinfo_fails = true}};
    int k = 0;
    for (const auto &f : faults) {
        SCOPED_TRACE(k);
        release();
        test_control({.op = TestOp::kWatchFaults, .faults = f});
        const std::string dir = directory("cannot-vouch" + std::to_string(k++));
        const size_t fds = testing_support::open_fd_count();
        uint64_t made = 0;
        EXPECT_EQ(calls(nullptr, &made), made) << "just written: no reuse";
        EXPECT_EQ(test_control({TestOp::kWatchDescriptor}), -1);
        EXPECT_EQ(testing_support::open_fd_count(), fds);
        // Settled at once: no margin, the clock tick waited out.
        test_control({TestOp::kSettleMargin, 0});
        ASSERT_TRUE(testing_support::wait_out_the_tick(dir.c_str()));
        EXPECT_EQ(calls(), 1u) << "kept once settled";
        create_file(dir + "/c_0x102_zz_log.5.tar.gz");
        ASSERT_TRUE(testing_support::wait_out_the_tick(dir.c_str()));
        EXPECT_EQ(calls(), 1u);
        test_control({TestOp::kSettleMargin, kNeverSettledNs});
        // The watch as soon as it can vouch again.
        test_control({.op = TestOp::kWatchFaults, .faults = {}});
        create_file(dir + "/c_0x102_zz_log.6.tar.gz");
        EXPECT_EQ(calls(), 1u);
        create_file(dir + "/c_0x102_zz_log.8.tar.gz");
        EXPECT_EQ(calls(), 0u);
        EXPECT_GE(test_control({TestOp::kWatchDescriptor}), 0);
    }
}

TEST_F(ListingWatchTest, DescriptorIsCloseOnExecNonBlockingAndReleased) {
    const size_t fds = testing_support::open_fd_count();
    directory("descriptor");
    EXPECT_EQ(calls(), 1u);
    const int fd = test_control({TestOp::kWatchDescriptor});
    ASSERT_GE(fd, 0);
    EXPECT_EQ(testing_support::open_fd_count(), fds + 1);
    EXPECT_NE(fcntl(fd, F_GETFD) & FD_CLOEXEC, 0);
    EXPECT_NE(fcntl(fd, F_GETFL) & O_NONBLOCK, 0);
    // Another directory: the watch goes with the listing, and another
    // comes.
    directory("descriptor-other");
    EXPECT_EQ(calls(), 1u);
    EXPECT_EQ(testing_support::open_fd_count(), fds + 1);
    sim_set_directory(6, "/nonexistent/core");
    EXPECT_EQ(uri_call("core://1/4").rc, SYSMGRCMI_ERR_NOT_FOUND);
    EXPECT_EQ(test_control({TestOp::kWatchDescriptor}), -1);
    EXPECT_EQ(testing_support::open_fd_count(), fds);
}

// The instance stays the library's own while it can be told: the caller
// clearing its flags (fdinfo still names it, and the mark goes back on), the
// directory removed and made again (the kernel takes the directory's watch
// away; the anchor still names it): no second descriptor, every change
// told or read again.  Its mark gone where fdinfo can no longer be read,
// it is given up untouched, and the calls answer as fresh listings.
TEST_F(ListingWatchTest, InstanceIsKeptWhileItCanBeToldAndGivenUpUntouched) {
    const size_t fds = testing_support::open_fd_count();
    const std::string dir = directory("told");
    EXPECT_EQ(calls(), 1u);
    const int fd = test_control({TestOp::kWatchDescriptor});
    ASSERT_GE(fd, 0);
    ASSERT_EQ(fcntl(fd, F_SETFL, O_NONBLOCK), 0);
    create_file(dir + "/c_0x102_zz_log.5.tar.gz");
    EXPECT_EQ(calls(), 0u) << "told by the same instance";
    EXPECT_EQ(test_control({TestOp::kWatchDescriptor}), fd);
    EXPECT_NE(fcntl(fd, F_GETFL) & O_APPEND, 0) << "marked again";

    ASSERT_EQ(system(("rm -rf '" + dir + "'").c_str()), 0);
    (void)calls();  // no directory: each answered as a fresh listing
    make_directory(root_, "told", kBase);
    EXPECT_EQ(calls(), 1u) << "read again";
    EXPECT_EQ(test_control({TestOp::kWatchDescriptor}), fd);
    EXPECT_EQ(testing_support::open_fd_count(), fds + 1);
    create_file(dir + "/c_0x102_zz_log.6.tar.gz");
    EXPECT_EQ(calls(), 0u) << "told under the new directory's watch";

    // The mark gone again, and no fdinfo to tell the instance by.
    test_control(
        {.op = TestOp::kWatchFaults, .faults = {.fdinfo_fails = true}});
    ASSERT_EQ(fcntl(fd, F_SETFL, O_NONBLOCK), 0);
    create_file(dir + "/c_0x102_zz_log.8.tar.gz");
    uint64_t made = 0;
    EXPECT_EQ(calls(nullptr, &made), made) << "no watch: every call reads";
    EXPECT_EQ(test_control({TestOp::kWatchDescriptor}), -1);
    EXPECT_EQ(testing_support::open_fd_count(), fds + 1) << "not closed";
    int queued = -1;
    EXPECT_EQ(ioctl(fd, FIONREAD, &queued), 0);
    EXPECT_GT(queued, 0) << "its events unread";
    close(fd);
}

// The failures recorded in the current test so far: a forked child's own
// are those after its start.
int failures() {
    return ::testing::UnitTest::GetInstance()
        ->current_test_info()
        ->result()
        ->total_part_count();
}

// SYSMGRCMI_CORE_WATCH=off (or 0) at a process's first core call: no
// inotify instance, the settled rule alone, the same answers; read once, so
// that a later change of the environment changes nothing.  Any other value,
// or none, leaves the watch on.
TEST_F(ListingWatchTest, EnvironmentTurnsTheWatchOffAtTheFirstCall) {
    struct Case {
        const char *value;  // null: not set
        bool watched;
    };
    const Case cases[] = {{"off", false}, {"0", false}, {nullptr, true},
                          {"on", true},   {"", true},   {"1", true},
                          {"OFF ", true}, {"yes", true}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.value != nullptr ? c.value : "(unset)");
        release();
        const std::string dir =
            directory("setting-" + std::to_string(&c - cases));
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            // Only _exit from here: the child's result is its exit status.
            if (c.value != nullptr)
                setenv("SYSMGRCMI_CORE_WATCH", c.value, 1);
            else
                unsetenv("SYSMGRCMI_CORE_WATCH");
            test_control({TestOp::kRereadWatchSetting});
            const int failed_before = failures();
            const size_t fds = testing_support::open_fd_count();
            int status = 0;
            uint64_t made = 0;
            const uint64_t readings = calls(nullptr, &made);
            if (c.watched != (readings == 1)) status |= 1;
            if (c.watched != (test_control({TestOp::kWatchDescriptor}) >= 0))
                status |= 2;
            if (testing_support::open_fd_count() != fds + c.watched)
                status |= 4;
            // Read at the first call only.
            setenv("SYSMGRCMI_CORE_WATCH", c.watched ? "off" : "on", 1);
            create_file(dir + "/c_0x102_zz_log.5.tar.gz");
            if (c.watched != (calls() == 0)) status |= 8;
            if (c.watched != (test_control({TestOp::kWatchDescriptor}) >= 0))
                status |= 16;
            if (failures() != failed_before) status |= 32;
            _exit(status);
        }
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFEXITED(status));
        EXPECT_EQ(WEXITSTATUS(status), 0);
    }
}

// What the caller put at the watch's number, how to make it, and a check
// that it is still the caller's own, as it was: "" when it is, else what
// changed.
struct CallersDescriptor {
    const char *kind;
    std::function<int(const std::string &elsewhere)> make;
    std::function<std::string(int fd, const std::string &elsewhere)> check;
};

// A caller's inotify instance watching elsewhere, with the same events as
// the library's, and those of two archive-like names made and removed
// there queued.
int callers_inotify(const std::string &elsewhere) {
    const int fd = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (fd < 0 ||
        inotify_add_watch(fd, elsewhere.c_str(),
                          IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO |
                              IN_ATTRIB | IN_EXCL_UNLINK) < 0)
        return -1;
    for (const char *name :
         {"c_0x102_zz_log.4.tar.gz", "c_0x202_a_log.1.tar.gz"}) {
        const std::string path = elsewhere + "/" + name;
        const int f = open(path.c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0644);
        if (f < 0) return -1;
        close(f);
        if (unlink(path.c_str()) != 0) return -1;
    }
    return fd;
}

// The caller's queue: four events (two names made and removed), whole.
std::string inotify_check(int fd) {
    int queued = 0;
    if (ioctl(fd, FIONREAD, &queued) != 0) return "not an inotify instance";
    alignas(struct inotify_event) char buffer[4096];
    const ssize_t got = read(fd, buffer, sizeof buffer);
    if (got != queued) return "queue of " + std::to_string(queued) + " bytes";
    int events = 0;
    for (ssize_t at = 0; at < got; ++events) {
        struct inotify_event e;
        memcpy(&e, buffer + at, sizeof e);
        at += static_cast<ssize_t>(sizeof e + e.len);
    }
    return events == 4 ? "" : std::to_string(events) + " events left";
}

const std::vector<CallersDescriptor> &callers_descriptors() {
    static const std::vector<CallersDescriptor> kinds = {
        {"blocking eventfd",
         [](const std::string &) { return eventfd(0, EFD_CLOEXEC); },
         [](int fd, const std::string &) -> std::string {
             // Still blocking, still empty, still an eventfd.
             if ((fcntl(fd, F_GETFL) & O_NONBLOCK) != 0) return "flags";
             struct pollfd p = {fd, POLLIN, 0};
             if (poll(&p, 1, 0) != 0) return "readable";
             const uint64_t seven = 7;
             uint64_t got = 0;
             if (write(fd, &seven, sizeof seven) != 8 ||
                 read(fd, &got, sizeof got) != 8 || got != 7)
                 return "not the eventfd";
             return "";
         }},
        {"non-blocking eventfd with a count",
         [](const std::string &) {
             const int fd = eventfd(5, EFD_CLOEXEC | EFD_NONBLOCK);
             return fd;
         },
         [](int fd, const std::string &) -> std::string {
             uint64_t got = 0;
             if (read(fd, &got, sizeof got) != 8) return "no count";
             return got == 5 ? "" : "count " + std::to_string(got);
         }},
        {"the caller's inotify instance watching elsewhere",
         [](const std::string &elsewhere) {
             return callers_inotify(elsewhere);
         },
         [](int fd, const std::string &) { return inotify_check(fd); }},
        {"epoll",
         [](const std::string &) { return epoll_create1(EPOLL_CLOEXEC); },
         [](int fd, const std::string &) -> std::string {
             int ends[2];
             if (pipe(ends) != 0) return "pipe";
             struct epoll_event e = {};
             e.events = EPOLLIN;
             const bool added = epoll_ctl(fd, EPOLL_CTL_ADD, ends[0], &e) == 0;
             close(ends[0]);
             close(ends[1]);
             return added ? "" : "not the epoll";
         }},
        {"signalfd with a signal pending",
         [](const std::string &) {
             sigset_t set;
             sigemptyset(&set);
             sigaddset(&set, SIGUSR2);
             if (sigprocmask(SIG_BLOCK, &set, nullptr) != 0 || raise(SIGUSR2))
                 return -1;
             return signalfd(-1, &set, SFD_NONBLOCK | SFD_CLOEXEC);
         },
         [](int fd, const std::string &) -> std::string {
             struct signalfd_siginfo info = {};
             if (read(fd, &info, sizeof info) != sizeof info)
                 return "the signal was taken";
             return info.ssi_signo == SIGUSR2 ? "" : "another signal";
         }},
        {"timerfd that expired",
         [](const std::string &) {
             const int fd =
                 timerfd_create(CLOCK_MONOTONIC, TFD_NONBLOCK | TFD_CLOEXEC);
             struct itimerspec t = {};
             t.it_value.tv_nsec = 1;
             if (fd < 0 || timerfd_settime(fd, 0, &t, nullptr) != 0) return -1;
             struct pollfd p = {fd, POLLIN, 0};
             return poll(&p, 1, 10'000) == 1 ? fd : -1;
         },
         [](int fd, const std::string &) -> std::string {
             uint64_t expirations = 0;
             if (read(fd, &expirations, sizeof expirations) != 8)
                 return "expirations taken";
             return expirations == 1 ? "" : "expirations changed";
         }},
        {"pipe with a byte",
         [](const std::string &) {
             int ends[2];
             if (pipe2(ends, O_CLOEXEC | O_NONBLOCK) != 0 ||
                 write(ends[1], "x", 1) != 1)
                 return -1;
             return ends[0];  // the writing end stays open, unread
         },
         [](int fd, const std::string &) -> std::string {
             char byte = 0;
             return read(fd, &byte, 1) == 1 && byte == 'x' ? "" : "byte taken";
         }},
    };
    return kinds;
}

// A caller that closed the watch's descriptor and opened something else
// under its number (closefrom, daemonising, dup2): each kind of descriptor
// that shares the anonymous inode, and a pipe.  The calls after a change
// never block on it, never read, write or close it, and answer as fresh
// listings (under a new watch of the library's own).  Each kind runs in a
// child of its own, waited for with a bound, so that a call that blocks
// fails the test rather than hanging it.
TEST_F(ListingWatchTest, DescriptorReusedByTheCallerIsNeverTouched) {
    for (const CallersDescriptor &kind : callers_descriptors()) {
        SCOPED_TRACE(kind.kind);
        const std::string leaf =
            "reused-" + std::to_string(&kind - callers_descriptors().data());
        const std::string dir = directory(leaf);
        const std::string elsewhere = root_ + "/" + leaf + "-elsewhere";
        ASSERT_EQ(mkdir(elsewhere.c_str(), 0755), 0);
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            // Only _exit from here: the child's result is its exit status
            // (its own failures: the parent's earlier kinds' are counted
            // before).
            const int failed_before = failures();
            int status = 0;
            if (calls() != 1) status |= 1;
            const int fd = test_control({TestOp::kWatchDescriptor});
            const int callers = kind.make(elsewhere);
            if (fd < 0 || callers < 0 || dup2(callers, fd) != fd) _exit(64);
            close(callers);
            create_file(dir + "/c_0x102_zz_log.5.tar.gz");
            unlink_or_fail(dir + "/c_0x102_zz_log.4.tar.gz");
            if (calls() == 0) status |= 2;  // read again, not told
            if (failures() != failed_before) status |= 4;
            const std::string changed = kind.check(fd, elsewhere);
            if (!changed.empty()) {
                fprintf(stderr, "%s: %s\n", kind.kind, changed.c_str());
                status |= 8;
            }
            const int own = test_control({TestOp::kWatchDescriptor});
            if (own < 0 || own == fd) status |= 16;  // a watch of its own
            // Told under it.
            create_file(dir + "/c_0x102_zz_log.6.tar.gz");
            if (calls() != 0 || failures() != failed_before) status |= 32;
            _exit(status);
        }
        int status = 0;
        pid_t done = 0;
        for (int waited_ms = 0; waited_ms < 60'000 && done == 0;
             waited_ms += 10) {
            done = waitpid(child, &status, WNOHANG);
            if (done == 0)
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        if (done == 0) {
            kill(child, SIGKILL);
            (void)waitpid(child, &status, 0);
            ADD_FAILURE() << "a call blocked on the caller's descriptor";
            continue;
        }
        ASSERT_EQ(done, child);
        ASSERT_TRUE(WIFEXITED(status));
        EXPECT_EQ(WEXITSTATUS(status), 0);
    }
}

// A listing kept, then the caller's effective ids change: not theirs.
TEST_F(ListingWatchTest, KeptListingIsNotUsedUnderOtherIds) {
    if (geteuid() != 0) GTEST_SKIP() << "needs to change its ids";
    const std::string dir = directory("ids");
    ASSERT_EQ(chmod(dir.c_str(), 0700), 0);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        int status = 0;
        if (calls() != 1) status |= 1;
        if (calls() != 0) status |= 2;
        if (setegid(65534) != 0 || seteuid(65534) != 0) _exit(64);
        sysmgrcmi_core_entry e{};
        const char *path = nullptr;
        if (sysmgrcmi_get_core_entry(1, kModule1, "zz", 1, SYSMGRCMI_CORE_GET,
                                     &e) != SYSMGRCMI_ERRNO_CODE(EACCES))
            status |= 4;
        if (sysmgrcmi_core_uri_to_path(1, "core://1/4", &path) !=
            SYSMGRCMI_ERRNO_CODE(EACCES))
            status |= 8;
        if (::testing::Test::HasFailure()) status |= 16;
        _exit(status);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

// Hundreds of archives coming and going in batches of every size, and the
// calls between them: every answer as a fresh listing's, and the directory
// read again only when a batch holds more archives than are told in place.
TEST_F(ListingWatchTest, ManyArchivesComingAndGoing) {
    std::vector<std::string> names;
    for (int i = 0; i < 300; ++i)
        names.push_back("c_0x" + std::to_string(1 + i % 5) + "02_p" +
                        std::to_string(i % 7) + "_log." + std::to_string(i) +
                        ".tar.gz");
    const std::string dir = directory("many", names);
    std::mt19937 random(19);
    auto pick = [&](size_t n) { return static_cast<size_t>(random() % n); };
    std::vector<std::string> absent;
    uint64_t readings = calls(), rereadings = 0;
    EXPECT_EQ(readings, 1u);
    for (int round = 0; round < 60; ++round) {
        SCOPED_TRACE(round);
        const size_t batch = pick(8) == 0 ? 200 + pick(200) : 1 + pick(30);
        size_t archives = 0;
        for (size_t i = 0; i < batch; ++i) {
            const bool add = absent.empty()      ? false
                             : names.size() < 20 ? true
                                                 : pick(2) == 0;
            if (add) {
                const size_t j = pick(absent.size());
                create_file(dir + "/" + absent[j]);
                names.push_back(absent[j]);
                absent.erase(absent.begin() + static_cast<long>(j));
            } else {
                const size_t j = pick(names.size());
                unlink_or_fail(dir + "/" + names[j]);
                absent.push_back(names[j]);
                names.erase(names.begin() + static_cast<long>(j));
            }
            ++archives;
        }
        // New names too, longer ones, so that the names' bytes move.
        const std::string longer = "c_0x302_" +
                                   std::string(40 + pick(150), 'q') + "_log." +
                                   std::to_string(round) + ".tar.gz";
        create_file(dir + "/" + longer);
        names.push_back(longer);
        ++archives;
        uint64_t first = 0;
        const uint64_t r = calls(&first, nullptr, round % 10 == 0 ? 400 : 12);
        const bool over = archives > 256;
        EXPECT_EQ(first, over ? 1u : 0u) << archives << " archives";
        EXPECT_EQ(r, first);
        rereadings += r;
    }
    EXPECT_GT(rereadings, 0u);
}

// A reading that fails part-way under the watch is no listing: the call
// answers as a fresh listing does, nothing is kept, and the next call reads
// and keeps.
TEST_F(ListingWatchTest, ReadingThatFailsPartWayIsNotKept) {
    std::vector<std::string> names;
    for (int pid = 1; pid <= 8; ++pid)
        names.push_back("c_0x102_zz_log." + std::to_string(pid) + ".tar.gz");
    const std::string dir = directory("fails-part-way", names);
    const size_t blocks = testing_support::live_blocks();
    faults::arm(faults::Op::readdir, faults::Fault{.nth = 4, .err = EIO});
    uint64_t readings = 0;
    const Answer a = checked(
        [] { return entry_call(kModule1, "zz", 2, SYSMGRCMI_CORE_GETNEXT); },
        readings);
    faults::disarm(faults::Op::readdir);
    EXPECT_EQ(a.rc, 0u) << a;
    EXPECT_EQ(a.entry.pid, 3);
    EXPECT_EQ(readings, 2u) << "the failed reading, then the call's own";
    EXPECT_EQ(testing_support::live_blocks(), blocks) << "nothing kept";
    EXPECT_EQ(calls(), 1u);
    create_file(dir + "/c_0x102_zz_log.9.tar.gz");
    EXPECT_EQ(calls(), 0u);
}

// The URI's choice among names that tie in alphabetical order falls to
// their ranks, which a listing changed in place reports it cannot give.
TEST(ListingViewTest, AlphabeticalTiesAreReported) {
    const char bytes[] =
        "b_0x102_p_log.1.tar.gz\0a_0x102_p_log.1.tar.gz\0"
        "a_0x102_p_log.1.tar.gz";
    const sysmgrcmi::core::ListedName names[] = {
        {0, 2, 1}, {23, 0, 1}, {46, 1, 1}};
    sysmgrcmi::core::set_filename_pattern("0x");
    sysmgrcmi::core::set_filename_id_prefix("0x1");
    for (const size_t count : {2u, 3u}) {
        sysmgrcmi::core::ListingView view(bytes, names, count);
        const char *first = nullptr;
        bool tied = false;
        EXPECT_EQ(view.select_alphabetical(first, &tied), count);
        EXPECT_EQ(first, bytes + 23);
        EXPECT_EQ(tied, count == 3);
    }
}

// The catalogue order's keys read once give compare_archive_names's sign
// on every pair of names, ties and the names of no strict order included.
TEST(CatalogueKeyTest, KeysOrderAsTheCatalogueComparison) {
    std::mt19937 random(7);
    auto pick = [&](size_t n) { return static_cast<size_t>(random() % n); };
    const char *leads[] = {"c",     "x.y", "core",
                           "a.b.c", "",    "q.0123456789abcdef"};
    const char *ids[] = {"0x102",    "0x101",    "0x202",      "0x10",
                         "0X102",    "0x000102", "0x1102",     "0x8102",
                         "-5",       " 0x1",     "0x7fffffff", "0xFFFFFFFFF",
                         "12345678", "0x",       "zz",         "0x102.5"};
    const char *procs[] = {"a",
                           "zz",
                           "ab",
                           "p.q",
                           "my_proc",
                           "",
                           "_",
                           "a_log",
                           "é",
                           "\x7f\xff",
                           "port_manager",
                           "port_managers",
                           "port_manager_bb_q",
                           "port_manager_bb_r"};
    const char *pids[] = {"1",  "12", "007", "999999999", "9999999999",
                          "-3", "",   "x",   "4.2"};
    const char *tails[] = {".tar.gz", ".1.tar.gz", "tar.gz", "_x.tar.gz",
                           ".tar.gz.x"};
    std::vector<std::string> names;
    for (int i = 0; i < 600; ++i) {
        std::string n = std::string(leads[pick(6)]) + "_" + ids[pick(16)];
        if (pick(6) != 0) n += std::string("_") + procs[pick(14)];
        if (pick(5) != 0) n += "_log";
        n += std::string(".") + pids[pick(9)] + tails[pick(5)];
        if (!sysmgrcmi::archive_passes_fixed_tests(n.c_str())) continue;
        names.push_back(n);
    }
    std::string text;
    std::vector<sysmgrcmi::core::CatalogueKey> keys(names.size());
    std::vector<sysmgrcmi::core::NameSpot> spots(names.size());
    for (size_t i = 0; i < names.size(); ++i) {
        sysmgrcmi::core::catalogue_key_of(
            names[i].c_str(), static_cast<uint32_t>(text.size()),
            static_cast<uint32_t>(i), keys[i], spots[i]);
        EXPECT_EQ(spots[i].size, names[i].size() + 1);
        text += names[i];
        text += '\0';
    }
    size_t ties = 0;
    for (size_t i = 0; i < names.size(); ++i)
        for (size_t j = 0; j < names.size(); ++j) {
            const int expected = sysmgrcmi::compare_archive_names(
                names[i].c_str(), names[j].c_str());
            const int got = sysmgrcmi::core::compare_catalogue_keys(
                text.data(), spots.data(), keys[i], keys[j]);
            ASSERT_EQ(got, (expected > 0) - (expected < 0))
                << names[i] << " against " << names[j];
            ties += i != j && expected == 0;
        }
    EXPECT_GT(ties, 0u);
}

}  // namespace
