// Reuse of a core directory listing between calls: every answer must be the
// one a fresh listing at that call gives, whether the listing was reused,
// read for the call alone, or read and kept.
//
// The directories of the "settled" pool are made once, before the suite,
// and left alone for more than 2 s, so that the first call on one keeps its
// listing.  The randomized test instead shortens the settling time to
// nothing and waits out the file system's clock tick after every change.

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "core/kept_listing.h"
#include "support/core_dir_fixture.h"
#include "sysmgrcmi.h"

namespace {

using sysmgrcmi::core::directory_readings;
using sysmgrcmi::core::set_listing_reuse_for_testing;
using sysmgrcmi::core::set_settle_margin_for_testing;

// Module 1, module 2, and an index of no module, from which a walk starts at the first archive.
constexpr uint32_t kModule1 = 22, kModule2 = 23, kUnknownEntity = 5;

// Six archives and two names that are not. The walk order is zz 4, zz 7, abc 3 in module 1, a 1
// and a 12 in module 2, then vsan_mgr 7012 in module 5. The pids the tests expect all follow from
// this list.
const std::vector<std::string> kBase = {
    "c_0x102_zz_log.4.tar.gz",      "c_0x102_zz_log.7.tar.gz",
    "c_0x102_abc_log.3.tar.gz",     "c_0x202_a_log.1.tar.gz",
    "c_0x202_a_log.12.tar.gz",      "c_0x502_vsan_mgr_log.7012.tar.gz",
    "c_0x102_zz_log.9.tar.gz.done", "notes.txt"};

// Returns void because gtest's ASSERT macros need that; a failure ends this helper, not its
// caller. An existing file is simply opened, which leaves the directory unchanged, so callers that
// need a change must pass a new name.
void create_file(const std::string &path) {
    int fd = open(path.c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0644);
    ASSERT_GE(fd, 0) << path;
    close(fd);
}

// The leaf must be new under its parent, because mkdir fails on an existing one. EXPECT is used
// since ASSERT can't stand in a function that returns a value.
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
    // Compares the entry's raw bytes, including those a failing call left alone. This works
    // because entry_call gives them the same fill before each call.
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

// The 0x5A fill makes bytes that neither of two calls wrote compare equal, and shows a byte that
// just one of them wrote.
Answer entry_call(uint32_t entity, const std::string &name, uint32_t instance,
                  int32_t mode) {
    Answer a{};
    memset(&a.entry, 0x5A, sizeof a.entry);
    a.rc = sysmgrcmi_get_core_entry(1, entity, name.c_str(), instance, mode,
                                    &a.entry);
    return a;
}

// Starts from a known text, so that a failing call which leaves the path alone still gives a
// comparable answer. The text is copied into the answer at once, so a later call can't change what
// is compared.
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
    // Makes the call twice: first as the library would answer it, then with reuse switched off as
    // the reference. The kept listing has to survive the second call, as the tests expect later
    // calls to cost no reading.
    const uint64_t before = directory_readings();
    const Answer got = call();
    // Taken before the reference call, whose own reading must not be counted.
    readings = directory_readings() - before;
    set_listing_reuse_for_testing(false);
    const Answer fresh = call();
    set_listing_reuse_for_testing(true);
    EXPECT_EQ(got, fresh);
    return got;
}

// The settled directories are shared by the whole suite, and most tests change theirs, after which
// it is no longer settled. Slots 1 to 4 go to the table of changes, 5 to 12 to single tests and
// the last to the privilege test. Slot 0 is only read, so two tests can use it. A new test that
// changes a directory needs a slot of its own.
class ListingReuseTest : public SimTest {
protected:
    // The settled pool: directories nobody touches for 2.1 s before the
    // first test.
    static constexpr int kSettled = 14;
    static void SetUpTestSuite() {
        const char *tmp = getenv("TMPDIR");
        std::string templ = std::string(tmp != nullptr ? tmp : "/tmp") +
                            "/sysmgrcmi-reuse-XXXXXX";
        // mkdtemp writes the final name into its argument, so it needs a writable, terminated
        // copy.
        std::vector<char> buf(templ.begin(), templ.end());
        buf.push_back('\0');
        ASSERT_NE(mkdtemp(buf.data()), nullptr);
        root_ = buf.data();
        // mkdtemp makes the directory for its owner alone. The unprivileged child must be able to
        // pass through it, or it would get EACCES for the wrong reason.
        ASSERT_EQ(chmod(root_.c_str(), 0755), 0);
        for (int i = 0; i < kSettled; ++i)
            settled_.push_back(
                make_directory(root_, "settled" + std::to_string(i), kBase));
        // Readable by its owner alone, for the test that drops privileges.
        ASSERT_EQ(chmod(settled_[kOwnerOnly].c_str(), 0700), 0);
        // Slightly more than the 2 s settling time. It comes after the last creation and chmod,
        // since those set the directories' times anew.
        std::this_thread::sleep_for(std::chrono::milliseconds(2100));
    }
    // The permissions come first: a test that stopped early may leave a directory with mode 0,
    // which rm could not enter without root.
    static void TearDownTestSuite() {
        (void)system(
            ("chmod -R u+rwx '" + root_ + "'; rm -rf '" + root_ + "'").c_str());
    }
    // The kept listing is released while the simulated switch is still set up, because that takes
    // a call through it. The settling time and the reuse switch are then put back, so that the
    // next test does not inherit the random test's values.
    void TearDown() override {
        release_kept_listing();
        set_settle_margin_for_testing(2'000'000'000);
        set_listing_reuse_for_testing(true);
        SimTest::TearDown();
    }

    // A call on a path that does not exist lets the kept listing go.
    static void release_kept_listing() {
        sim_set_directory(6, "/nonexistent/core");
        sysmgrcmi_core_entry e{};
        (void)sysmgrcmi_get_core_entry(1, kModule1, "zz", 1, SYSMGRCMI_CORE_GET,
                                       &e);
    }

    // Just made, and so not settled: with the normal settling time its listing is not kept.
    std::string fresh_directory(const std::string &leaf) {
        return make_directory(root_, leaf, kBase);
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
    // The call runs twice with the same key, so the key must not move on inside it; a walk
    // advances its own variables after this returns.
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

    // The last slot, with mode 0700, so that another user can't read it even though nothing about
    // it changes.
    static constexpr int kOwnerOnly = kSettled - 1;
    static inline std::string root_;
    static inline std::vector<std::string> settled_;
};

TEST_F(ListingReuseTest, SettledDirectoryIsReadOnceForAWalkWithGetsAndUris) {
    sim_set_directory(6, settled_[0].c_str());
    // Taken before the first call, so that the growth checked below is the kept listing.
    const size_t blocks = testing_support::live_blocks();
    uint64_t readings = 0;
    uint64_t total = 0;
    uint32_t entity = kUnknownEntity, instance = 0;
    std::string name;
    std::vector<int32_t> pids;
    for (int step = 0; step < 10; ++step) {
        const Answer a = getnext(entity, name, instance, readings);
        total += readings;
        if (step == 0) {
            EXPECT_EQ(readings, 1u) << "the first call reads and keeps";
            EXPECT_GT(testing_support::live_blocks(), blocks);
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
        // More than one match is accepted here, as the subject is the number of readings; the
        // answer itself has already been compared with a fresh one.
        const uint32_t rc = uri(text.c_str(), readings).rc;
        EXPECT_TRUE(rc == 0 || rc == SYSMGRCMI_ERR_MULTIPLE_MATCHES) << text;
        total += readings;
        (void)uri("core://1/4", readings);
        total += readings;
    }
    // Each of the six archives costs one GETNEXT, one GET and two URI calls, and a last GETNEXT
    // finds the end: 25 calls in all.
    EXPECT_EQ(pids, (std::vector<int32_t>{4, 7, 3, 1, 12, 7012}));
    EXPECT_EQ(total, 1u) << "one reading for 6 x 4 + 1 calls";
}

// A directory changed moments ago could change again within the same clock tick and show the same
// time, so its listing can't be relied on later. It is used for the one call and let go, which the
// block count confirms.
TEST_F(ListingReuseTest, UnsettledDirectoryIsReadAtEveryCall) {
    const std::string dir = fresh_directory("fresh-unsettled");
    sim_set_directory(6, dir.c_str());
    const size_t blocks = testing_support::live_blocks();
    for (int i = 0; i < 3; ++i) {
        uint64_t readings = 0;
        // After zz instance 1, which is pid 4, comes pid 7; the second archive of a in module 2 is
        // pid 12.
        EXPECT_EQ(getnext(kModule1, "zz", 1, readings).entry.pid, 7);
        EXPECT_EQ(readings, 1u);
        EXPECT_EQ(get(kModule2, "a", 2, readings).entry.pid, 12);
        EXPECT_EQ(readings, 1u);
        EXPECT_EQ(testing_support::live_blocks(), blocks) << "nothing kept";
    }
}

// Each change, made right after a call: on a directory whose listing was
// kept (settled), and on one that was just written (the same clock tick).
struct Change {
    const char *what;
    // A plain function pointer, so the lambdas in the table can't capture anything and get the
    // directory as their argument.
    void (*apply)(const std::string &dir);
    const char *key;  // a GETNEXT key on module 1 whose answer it changes
    uint32_t instance;
};

// Each key is chosen so that its answer must differ after the change. Adding pid 5 turns the
// answer after zz 1 from 7 to 5, and removing pid 7 turns it to abc 3. Renaming pid 4 to 8 makes 7
// the first of zz. Turning notes.txt into b puts a shorter name before zz. An old listing would
// give the old answer.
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

TEST_F(ListingReuseTest, ChangesBetweenTwoCallsAreSeen) {
    // Slot 0 is left to the tests that only read. The four changes use up slots 1 to 4.
    int slot = 1;
    for (const bool settled : {true, false}) {
        for (const auto &change : kChanges) {
            SCOPED_TRACE(std::string(change.what) +
                         (settled ? " after settling" : " in the same tick"));
            const std::string dir =
                settled ? settled_[slot++]
                        : fresh_directory(std::string("tick-") + change.what);
            sim_set_directory(6, dir.c_str());
            uint64_t readings = 0;
            const Answer before =
                getnext(kModule1, change.key, change.instance, readings);
            EXPECT_EQ(readings, 1u);
            (void)get(kModule1, "zz", 2, readings);
            // Shows that the two cases really differ: the settled directory is now answered from
            // its kept listing, the new one is read again.
            EXPECT_EQ(readings, settled ? 0u : 1u);
            change.apply(dir);
            // Every call after the change lists anew: the directory has
            // changed, and is no longer settled.
            for (int round = 0; round < 2; ++round) {
                const Answer after =
                    getnext(kModule1, change.key, change.instance, readings);
                EXPECT_EQ(readings, 1u);
                (void)getnext(kModule1, "zz", 1, readings);
                (void)getnext(kModule1, "zz", 2, readings);
                (void)getnext(kModule1, "", 0, readings);
                (void)get(kModule1, "zz", 1, readings);
                (void)get(kModule1, "zz", 2, readings);
                (void)get(kModule1, "zz", 3, readings);
                (void)uri("core://1/8", readings);
                (void)uri("core://1/7", readings);
                (void)uri("core://1/2", readings);
                // Holds the count of the last call alone, as each call overwrites it. The answers
                // of the calls in between were compared as they were made.
                EXPECT_EQ(readings, 1u);
                // Proves that the change matters to this key; otherwise an old listing would pass
                // unnoticed.
                EXPECT_NE(after, before);
            }
        }
    }
}

TEST_F(ListingReuseTest, DirectoryReplacedEmptiedOrRemoved) {
    uint64_t readings = 0;
    // Replaced: another directory renamed to its path.
    {
        const std::string dir = settled_[5], other = settled_[6];
        // Makes the two directories tell apart: the replacement has abd with pid 33 where the
        // first has abc with pid 3.
        ASSERT_EQ(rename((other + "/c_0x102_abc_log.3.tar.gz").c_str(),
                         (other + "/c_0x102_abd_log.33.tar.gz").c_str()),
                  0);
        sim_set_directory(6, dir.c_str());
        EXPECT_EQ(get(kModule1, "abc", 1, readings).rc, 0u);
        // The first directory has to move away, because a rename can't replace a directory that is
        // not empty. The path text stays the same while the directory behind it is another.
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
        // Takes out the two names that are not archives as well, so the directory is really empty.
        // That is answered as not found, unlike the removed directory below, which gives ENOENT.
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
    // The child is a copy of this process, kept listing included, and that is what the tests need.
    // Gives -1 if the child could not be run or did not exit normally, 3 if it could not drop its
    // privileges, and otherwise what check returned.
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

// Reports by its return value, because a gtest failure recorded in the child would not reach the
// parent. The result is 0 only if GET, GETNEXT and the URI call all give EACCES.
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

TEST_F(ListingReuseTest, UnreadableDirectoryIsNeverAnsweredFromTheKeptOne) {
    // Without root there is no other user to change to, and the owner could still read the
    // directory with mode 0700.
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
    // The second call makes sure that the listing is kept before the fork. Nothing about the
    // directory changes after that, so its times can't give the refusal away; it has to come from
    // the caller's lack of access.
    EXPECT_EQ(get(kModule1, "zz", 2, readings).rc, 0u);
    EXPECT_EQ(readings, 0u) << "kept";
    EXPECT_EQ(in_unprivileged_child(unreadable_answers_eacces), 0);
}

TEST_F(ListingReuseTest, DirectoryLookupAnsweringAnotherPath) {
    uint64_t readings = 0;
    const std::string a = settled_[10], b = settled_[11];
    // Makes the answers differ, so that a mix-up shows: the first zz is pid 4 in one directory and
    // pid 7 in the other.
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

TEST_F(ListingReuseTest, AtMostOneListingIsKept) {
    const size_t blocks = testing_support::live_blocks();
    uint64_t readings = 0;
    sim_set_directory(6, settled_[12].c_str());
    (void)get(kModule1, "zz", 1, readings);
    // Counted as a difference from the start of the test, where the previous test's clean-up has
    // left no listing behind.
    const size_t kept = testing_support::live_blocks() - blocks;
    EXPECT_EQ(kept, 3u) << "names, entries, walk";
    // This directory is settled too, so its listing is kept in turn. An unchanged block count
    // means that the earlier one was freed.
    sim_set_directory(6, settled_[0].c_str());
    (void)get(kModule1, "zz", 1, readings);
    EXPECT_EQ(testing_support::live_blocks() - blocks, kept) << "replaced";
    release_kept_listing();
    EXPECT_EQ(testing_support::live_blocks(), blocks);
}

TEST_F(ListingReuseTest, RandomChangesAndCallsAnswerAsFreshListings) {
    // With no settling time even a directory changed just now has its listing kept, so reuse is
    // tested right after changes. In exchange, each change below must wait for the clock to move
    // on, or it could carry the time of the kept listing.
    set_settle_margin_for_testing(0);
    const std::string dir = fresh_directory("random");
    sim_set_directory(6, dir.c_str());
    // A fixed seed, so that a failing step can be repeated.
    std::mt19937 random(20261223);
    // Gives 0 to n - 1, and n must not be 0.
    auto pick = [&](size_t n) { return static_cast<size_t>(random() % n); };
    // Names that hold the separators '.' and '_', and an empty one, to strain the parsing and the
    // order by length.
    const char *procs[] = {"a", "zz", "ab", "p.q", "my_proc", ""};
    const char *leads[] = {"c", "x.y", "core"};
    // 0x102, 0x101 and 0x000102 are all module 1, 0x10 is module 0 and 0x1102 is module 17, so ids
    // that look alike fall in different modules and the reverse.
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
        return n;
    };
    // Mirrors the names in the directory and must be updated with each change, as removals and
    // renames pick from it.
    std::vector<std::string> present;
    for (const auto &n : kBase) present.push_back(n);
    uint64_t calls = 0, readings = 0;
    for (int step = 0; step < 400; ++step) {
        SCOPED_TRACE(step);
        // Of ten values, 0 creates, 1 removes, 2 renames, 3 to 5 walk, 6 and 7 GET, 8 is a single
        // GETNEXT and 9 a URI call.
        const size_t what = pick(10);
        const std::string n = random_name();
        const bool known =
            std::find(present.begin(), present.end(), n) != present.end();
        // Creating a name that exists would change nothing, and renaming onto one would replace
        // that file and leave its name in the list twice.
        if ((what == 0 || what == 2) && known) continue;
        // An empty directory gets a file whatever was drawn, which also keeps pick from being
        // called with 0 below.
        if (what == 0 || present.empty()) {
            create_file(dir + "/" + n);
            present.push_back(n);
            ASSERT_TRUE(testing_support::wait_out_the_tick(dir.c_str()));
        } else if (what == 1) {
            const size_t i = pick(present.size());
            ASSERT_EQ(unlink((dir + "/" + present[i]).c_str()), 0);
            present.erase(present.begin() + static_cast<long>(i));
            ASSERT_TRUE(testing_support::wait_out_the_tick(dir.c_str()));
        } else if (what == 2) {
            const size_t i = pick(present.size());
            ASSERT_EQ(rename((dir + "/" + present[i]).c_str(),
                             (dir + "/" + n).c_str()),
                      0);
            present[i] = n;
            ASSERT_TRUE(testing_support::wait_out_the_tick(dir.c_str()));
        } else {
            uint64_t r = 0;
            // 21 to 24: the entity indexes of modules 1 to 3 and the one just before them.
            const uint32_t entity = 21 + static_cast<uint32_t>(pick(4));
            const char *proc = procs[pick(6)];
            const auto instance = static_cast<uint32_t>(pick(4));
            if (what < 6) {
                // A whole walk.
                uint32_t e = kUnknownEntity, in = 0;
                std::string name;
                // Just a bound: where the names leave no strict order, a walk need not end, and
                // the test asks only that each step equals the fresh answer.
                for (int guard = 0; guard < 60; ++guard) {
                    const Answer a = getnext(e, name, in, r);
                    readings += r;
                    ++calls;
                    if (a.rc != 0) break;
                    e = a.entry.entity_index;
                    name = a.entry.proc_name;
                    in = a.entry.instance;
                }
            } else if (what < 8) {
                (void)get(entity, proc, instance + 1, r);
            } else if (what < 9) {
                (void)getnext(entity, proc, instance, r);
            } else {
                const std::string text = "core://" + std::to_string(pick(4)) +
                                         "/" + std::to_string(pick(40));
                (void)uri(text.c_str(), r);
            }
            readings += r;
            ++calls;
        }
    }
    // Fewer than one reading for four calls on average. Without this the test would also pass if
    // no listing were ever kept.
    EXPECT_LT(readings * 4, calls) << "listings were reused";
}

}  // namespace
