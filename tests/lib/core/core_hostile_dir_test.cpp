// Core directories built to trip the lookup up: names whose whole path does
// not fit the path buffer, archives that cannot be stat'ed or vanish
// mid-walk, names that tie or sort only by the listing's own order, and
// directories that change under a kept listing.  Each case runs with the
// listing kept between calls (on a settled directory, and under the
// inotify watch), and with a fresh listing at every call, and all must give
// the expected answer.

#include <fcntl.h>
#include <grp.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "core/kept_listing.h"
#include "support/core_dir_fixture.h"
#include "support/fault_injection.h"
#include "sysmgrcmi.h"
#include "sysmgrsim.h"
#include "testing/test_control.h"

namespace {

namespace faults = testing_support::faults;
using sysmgrcmi::testing::test_control;
using sysmgrcmi::testing::TestOp;

// The ways a call may list: kept is a listing read once the directory has
// settled (no margin, the clock tick waited out; no watch) and kept for the
// calls after it; watched is one kept because its inotify watch stays
// silent (a margin no directory meets, so the settled rule alone would keep
// nothing); fresh lists at every call.
enum class Listing { kept, watched, fresh };
constexpr Listing kEveryListing[] = {Listing::kept, Listing::watched,
                                     Listing::fresh};

const char *listing_name(Listing l) {
    switch (l) {
        case Listing::kept:
            return "kept listing";
        case Listing::watched:
            return "watched listing";
        case Listing::fresh:
            return "fresh listings";
    }
    return "?";
}

// Module 1 is entity index 22 on the simulated switch.
constexpr uint32_t kModule1 = 22, kUnknownEntity = 5;

// One archive as a walk hands it out.
struct Row {
    uint32_t mod_num;
    std::string proc;
    int32_t pid;
    uint32_t time;
    bool operator==(const Row &o) const {
        return mod_num == o.mod_num && proc == o.proc && pid == o.pid &&
               time == o.time;
    }
};

std::ostream &operator<<(std::ostream &out, const Row &r) {
    return out << "(" << r.mod_num << ", " << r.proc << ", " << r.pid << ", "
               << r.time << ")";
}

// A whole GETNEXT walk from the start, the code it ended with and the key
// of its last call.
struct Walk {
    std::vector<Row> rows;
    uint32_t end;
    uint32_t entity;
    std::string name;
    uint32_t instance;
};

Walk walk_all(size_t limit = 200) {
    Walk w{{}, 0, kUnknownEntity, "", 0};
    sysmgrcmi_core_entry e{};
    while (w.rows.size() < limit) {
        w.end =
            sysmgrcmi_get_core_entry(1, w.entity, w.name.c_str(), w.instance,
                                     SYSMGRCMI_CORE_GETNEXT, &e);
        if (w.end != 0) break;
        w.rows.push_back({e.mod_num, e.proc_name, e.pid, e.file_stat_value});
        w.entity = e.entity_index;
        w.name = e.proc_name;
        w.instance = e.instance;
    }
    return w;
}

class HostileDirTest : public CoreDirTest {
protected:
    void TearDown() override {
        release_kept_listing();
        test_control({TestOp::kListingReuse, true});
        test_control({TestOp::kDirectoryWatch, false});
        faults::disarm_all();
        CoreDirTest::TearDown();
    }

    // A call on a path that does not exist lets the kept listing go.
    void release_kept_listing() {
        sim_set_directory(SYSMGR_DIR_CORE, "/nonexistent/core");
        sysmgrcmi_core_entry e{};
        (void)sysmgrcmi_get_core_entry(1, kModule1, "p", 1, SYSMGRCMI_CORE_GET,
                                       &e);
        sim_set_directory(SYSMGR_DIR_CORE, dir_.c_str());
    }

    void use_listing(Listing l) {
        release_kept_listing();
        test_control({TestOp::kListingReuse, l != Listing::fresh});
        test_control({TestOp::kDirectoryWatch, l == Listing::watched});
        if (l == Listing::watched) {
            test_control({TestOp::kSettleMargin, kNeverSettledNs});
            return;
        }
        test_control({TestOp::kSettleMargin, 0});
        ASSERT_TRUE(testing_support::wait_out_the_tick(dir_.c_str()));
    }

    void link_to_nothing(const std::string &name) {
        ASSERT_EQ(symlink("/nonexistent/archive", path_of(name).c_str()), 0);
    }
};

// The longest whole path the core path buffer holds.
constexpr size_t kLongestPath = SYSMGRCMI_CORE_PATH_SIZE - 1;

// A name whose whole path does not fit the 256-byte path buffer, though
// the name itself is legal: "core_0x102_alpha_log.777." and a tail.
std::string long_name(size_t path_length_of_dir) {
    const std::string head = "core_0x102_alpha_log.777.";
    const std::string tail = ".tar.gz";
    std::string name = head + std::string(300 - path_length_of_dir, 't');
    name.resize(std::min<size_t>(name.size(), 255 - tail.size()));
    return name + tail;
}

TEST_F(HostileDirTest, WalkHandsOutEveryArchiveItCanStatAndNeverACutPath) {
    add("core_0x102_alpha_log.1.tar.gz", 1700000001);
    const std::string longer = long_name(dir_.size());
    ASSERT_GT(dir_.size() + 1 + longer.size(), kLongestPath);
    add(longer, 1700000777);
    // A file where the cut path would point: its time must never show.
    const std::string cut = (dir_ + "/" + longer).substr(0, kLongestPath);
    ASSERT_EQ(cut.find("tar.gz"), std::string::npos);
    add(cut.substr(dir_.size() + 1), 1111111111);
    link_to_nothing("core_0x102_alpha_log.9.tar.gz");
    add("core_0x102_beta_log.4.tar.gz", 1700000004);
    link_to_nothing("core_0x102_beta_log.8.tar.gz");
    add("core_0x202_gamma_log.5.tar.gz", 1700000005);
    // Shorter process names first: beta before alpha.
    const std::vector<Row> expected = {
        {1, "beta", 4, 1700000004},
        {1, "alpha", 1, 1700000001},
        {1, "alpha", 777, 1700000777},
        {2, "gamma", 5, 1700000005},
    };
    for (const Listing l : kEveryListing) {
        SCOPED_TRACE(listing_name(l));
        use_listing(l);
        const Walk w = walk_all();
        EXPECT_EQ(w.rows, expected);
        EXPECT_EQ(w.end, SYSMGRCMI_ERR_NOT_FOUND);

        // GET of the archive that cannot be stat'ed (pid 9 sorts before
        // 777): its code, the entry untouched; and of the one whose path
        // does not fit: its own status, as the walk takes it.
        sysmgrcmi_core_entry e;
        memset(&e, 0x5A, sizeof e);
        const sysmgrcmi_core_entry untouched = e;
        EXPECT_EQ(sysmgrcmi_get_core_entry(1, kModule1, "alpha", 2,
                                           SYSMGRCMI_CORE_GET, &e),
                  SYSMGRCMI_ERRNO_CODE(ENOENT));
        EXPECT_EQ(memcmp(&e, &untouched, sizeof e), 0) << "entry untouched";
        ASSERT_EQ(sysmgrcmi_get_core_entry(1, kModule1, "alpha", 3,
                                           SYSMGRCMI_CORE_GET, &e),
                  0u);
        EXPECT_EQ(e.pid, 777);
        EXPECT_EQ(e.file_stat_value, 1700000777u);
        EXPECT_EQ(e.instance, 3u);
        ASSERT_EQ(sysmgrcmi_get_core_entry(1, kModule1, "alpha", 1,
                                           SYSMGRCMI_CORE_GET, &e),
                  0u);
        EXPECT_EQ(e.pid, 1);

        // The URI of the archive whose path does not fit.
        const char *path = "untouched";
        EXPECT_EQ(sysmgrcmi_core_uri_to_path(1, "core://1/777", &path),
                  SYSMGRCMI_ERRNO_CODE(ENAMETOOLONG));
        EXPECT_STREQ(path, "untouched");
        ASSERT_EQ(sysmgrcmi_core_uri_to_path(1, "core://2/5", &path), 0u);
        EXPECT_EQ(std::string(path), dir_ + "/core_0x202_gamma_log.5.tar.gz");
    }
}

// Whole paths of 255, 256 and 257 characters (256, 257 and 258 bytes with
// the NUL; the path buffer holds 256): GET answers each with its own
// status, as GETNEXT does; only the URI resolution, which hands the path
// out, refuses the two that do not fit, and the path buffer holds a path
// only when it fits, never a cut one.
TEST_F(HostileDirTest, GetAnswersArchivesWhosePathDoesNotFitTheBuffer) {
    struct Case {
        size_t path_length;
        bool fits;
    };
    const Case cases[] = {{kLongestPath, true},
                          {kLongestPath + 1, false},
                          {kLongestPath + 2, false}};
    add("core_0x202_gamma_log.5.tar.gz", 1700000005);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.path_length);
        // core_0x102_alpha_log.4242.<t...>.tar.gz, its whole path
        // path_length characters long.
        const std::string head = "core_0x102_alpha_log.4242.";
        const std::string tail = ".tar.gz";
        const size_t name_length = c.path_length - dir_.size() - 1;
        ASSERT_GT(name_length, head.size() + tail.size());
        ASSERT_LE(name_length, 255u);
        const std::string name =
            head + std::string(name_length - head.size() - tail.size(), 't') +
            tail;
        ASSERT_EQ(path_of(name).size(), c.path_length);
        add(name, 1700004242);
        for (const Listing l : kEveryListing) {
            SCOPED_TRACE(listing_name(l));
            use_listing(l);
            // A pointer to the path buffer, from a URI that fits.
            const char *buffer = nullptr;
            ASSERT_EQ(sysmgrcmi_core_uri_to_path(1, "core://2/5", &buffer), 0u);
            const std::string earlier = buffer;

            sysmgrcmi_core_entry e;
            memset(&e, 0x5A, sizeof e);
            ASSERT_EQ(sysmgrcmi_get_core_entry(1, kModule1, "alpha", 1,
                                               SYSMGRCMI_CORE_GET, &e),
                      0u);
            EXPECT_EQ(e.pid, 4242);
            EXPECT_EQ(e.mod_num, 1u);
            EXPECT_STREQ(e.proc_name, "alpha");
            EXPECT_EQ(e.instance, 1u);
            EXPECT_EQ(e.file_stat_value, 1700004242u);
            EXPECT_EQ(std::string(buffer), c.fits ? path_of(name) : earlier);

            // The walk hands out the same archive.
            const Walk w = walk_all();
            EXPECT_EQ(w.rows, (std::vector<Row>{{1, "alpha", 4242, 1700004242},
                                                {2, "gamma", 5, 1700000005}}));
            EXPECT_EQ(w.end, SYSMGRCMI_ERR_NOT_FOUND);

            const char *path = "untouched";
            const uint32_t rc =
                sysmgrcmi_core_uri_to_path(1, "core://1/4242", &path);
            if (c.fits) {
                EXPECT_EQ(rc, 0u);
                EXPECT_EQ(std::string(path), path_of(name));
            } else {
                EXPECT_EQ(rc, SYSMGRCMI_ERRNO_CODE(ENAMETOOLONG));
                EXPECT_STREQ(path, "untouched");
            }
        }
        ASSERT_EQ(unlink(path_of(name).c_str()), 0);
    }
}

// The same names arriving after a watched listing was read: the watch's
// events put them into the kept listing in place, and the walk answers as
// over a directory that held them from the start.
TEST_F(HostileDirTest, HostileNamesArrivingUnderAWatchedListing) {
    add("core_0x102_alpha_log.1.tar.gz", 1700000001);
    add("core_0x102_beta_log.3.tar.gz", 1700000003);
    use_listing(Listing::watched);
    EXPECT_EQ(walk_all().rows.size(), 2u);
    const uint64_t readings =
        static_cast<uint64_t>(test_control({TestOp::kDirectoryReadings}));

    const std::string longer = long_name(dir_.size());
    add(longer, 1700000777);
    const std::string cut = (dir_ + "/" + longer).substr(0, kLongestPath);
    add(cut.substr(dir_.size() + 1), 1111111111);
    link_to_nothing("core_0x102_alpha_log.9.tar.gz");
    ASSERT_EQ(unlink(path_of("core_0x102_beta_log.3.tar.gz").c_str()), 0);
    add("core_0x102_beta_log.4.tar.gz", 1700000004);
    add("core_0X102_beta_log.6.tar.gz", 1700000006);  // no archive: capital X
    add("core_0x202_gamma_log.5.tar.gz", 1700000005);
    const Walk w = walk_all();
    EXPECT_EQ(w.rows, (std::vector<Row>{
                          {1, "beta", 4, 1700000004},
                          {1, "alpha", 1, 1700000001},
                          {1, "alpha", 777, 1700000777},
                          {2, "gamma", 5, 1700000005},
                      }));
    EXPECT_EQ(w.end, SYSMGRCMI_ERR_NOT_FOUND);
    EXPECT_EQ(static_cast<uint64_t>(test_control({TestOp::kDirectoryReadings})),
              readings)
        << "names applied in place";
    const char *path = "untouched";
    EXPECT_EQ(sysmgrcmi_core_uri_to_path(1, "core://1/777", &path),
              SYSMGRCMI_ERRNO_CODE(ENAMETOOLONG));
    EXPECT_STREQ(path, "untouched");
}

// An archive whose status cannot be had: the walk passes over only one that
// is gone or cannot be followed (a dangling link, a link loop, a link
// through a file); any other failure (an I/O error, a platform's own code)
// is the call's answer, the walk stopping there, the entry untouched, and a
// call from the same key answering it again.
TEST_F(HostileDirTest, WalkStopsAtAStatusFailureOtherThanAGoneArchive) {
    add("core_0x102_p_log.1.tar.gz", 1700000001);
    add("core_0x102_p_log.3.tar.gz", 1700000003);
    add("core_0x202_q_log.5.tar.gz", 1700000005);
    add("notes.txt");
    ASSERT_EQ(symlink("/nonexistent/archive",
                      path_of("core_0x102_p_log.2.tar.gz").c_str()),
              0);
    ASSERT_EQ(symlink("core_0x102_p_log.4.tar.gz",
                      path_of("core_0x102_p_log.4.tar.gz").c_str()),
              0);
    ASSERT_EQ(symlink("notes.txt/archive",
                      path_of("core_0x202_q_log.6.tar.gz").c_str()),
              0);
    const std::vector<Row> all = {{1, "p", 1, 1700000001},
                                  {1, "p", 3, 1700000003},
                                  {2, "q", 5, 1700000005}};
    struct Case {
        const char *fault_text;  // the names the status fault hits
        uint32_t fault;          // 0: none
        size_t rows;             // of all, handed out before the end
        uint32_t end;
    };
    constexpr uint32_t kPlatformCode = 0x401F0077u;
    const Case cases[] = {
        // The link cases alone: every archive that is there, then the end.
        {"", 0, 3, SYSMGRCMI_ERR_NOT_FOUND},
        {"p_log.3.", SYSMGRCMI_ERRNO_CODE(EIO), 1, SYSMGRCMI_ERRNO_CODE(EIO)},
        {"q_log.5.", kPlatformCode, 2, kPlatformCode},
        // Every status failing: a failure, not an empty table.
        {"", SYSMGRCMI_ERRNO_CODE(EIO), 0, SYSMGRCMI_ERRNO_CODE(EIO)},
        // The codes of a gone archive, from the platform: passed over.
        {"p_log.1.", SYSMGRCMI_ERRNO_CODE(ENOENT), 2, SYSMGRCMI_ERR_NOT_FOUND},
        {"q_log.5.", SYSMGRCMI_ERRNO_CODE(ELOOP), 2, SYSMGRCMI_ERR_NOT_FOUND},
        {"p_log.3.", SYSMGRCMI_ERRNO_CODE(ENOTDIR), 2, SYSMGRCMI_ERR_NOT_FOUND},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.fault_text) + " " + std::to_string(c.fault));
        sim_set_stat_fault(c.fault_text, c.fault);
        std::vector<Row> expected;
        for (const Row &r : all) {
            const std::string name = "core_0x" + std::to_string(r.mod_num) +
                                     "02_" + r.proc + "_log." +
                                     std::to_string(r.pid) + ".tar.gz";
            if (c.fault == 0 || name.find(c.fault_text) == std::string::npos)
                expected.push_back(r);
            else if (c.end != SYSMGRCMI_ERR_NOT_FOUND)
                break;
        }
        ASSERT_EQ(expected.size(), c.rows);
        for (const Listing l : kEveryListing) {
            SCOPED_TRACE(listing_name(l));
            use_listing(l);
            const Walk w = walk_all();
            EXPECT_EQ(w.rows, expected);
            EXPECT_EQ(w.end, c.end);
            if (c.end == SYSMGRCMI_ERR_NOT_FOUND) continue;
            // From the same key again: the same failure, the entry
            // untouched.
            sysmgrcmi_core_entry e;
            memset(&e, 0x5A, sizeof e);
            const sysmgrcmi_core_entry untouched = e;
            EXPECT_EQ(sysmgrcmi_get_core_entry(1, w.entity, w.name.c_str(),
                                               w.instance,
                                               SYSMGRCMI_CORE_GETNEXT, &e),
                      c.end);
            EXPECT_EQ(memcmp(&e, &untouched, sizeof e), 0);
        }
    }
    sim_set_stat_fault(nullptr, 0);
}

TEST_F(HostileDirTest, ArchiveRemovedMidWalkIsTheOnlyOneMissing) {
    for (int pid = 1; pid <= 6; ++pid)
        add("core_0x102_p_log." + std::to_string(pid) + ".tar.gz",
            1700000000 + static_cast<uint32_t>(pid));
    for (const Listing l : kEveryListing) {
        SCOPED_TRACE(listing_name(l));
        use_listing(l);
        std::vector<int32_t> pids;
        uint32_t instance = 0, rc;
        sysmgrcmi_core_entry e{};
        while ((rc = sysmgrcmi_get_core_entry(1, kModule1, "p", instance,
                                              SYSMGRCMI_CORE_GETNEXT, &e)) ==
               0) {
            pids.push_back(e.pid);
            instance = e.instance;
            if (e.pid == 2) {
                ASSERT_EQ(unlink(path_of("core_0x102_p_log.4.tar.gz").c_str()),
                          0);
            }
            ASSERT_LE(pids.size(), 5u);
        }
        EXPECT_EQ(rc, SYSMGRCMI_ERR_NOT_FOUND);
        EXPECT_EQ(pids, (std::vector<int32_t>{1, 2, 3, 5, 6}));
        add("core_0x102_p_log.4.tar.gz", 1700000004);
    }
}

// Names whose walk order, filter or key a small slip in the lookup would
// get wrong; each case gives the walk it must produce.
TEST_F(HostileDirTest, WalksOverNamesThatTripTheOrderOrTheKeys) {
    struct Case {
        const char *what;
        std::vector<std::string> names;
        std::vector<Row> expected;
    };
    std::vector<std::string> one_process;
    std::vector<Row> one_process_rows;
    for (int pid = 1; pid <= 20; ++pid) {
        one_process.push_back("core_0x102_p_log." + std::to_string(pid) +
                              ".tar.gz");
        one_process_rows.push_back({1, "p", pid, 1700000000});
    }
    std::shuffle(one_process.begin(), one_process.end(), std::mt19937(5));
    const Case cases[] = {
        {"ids written with a capital X are no archives of the walk",
         {"core_0X102_a_log.1.tar.gz", "core_0X102_a_log.2.tar.gz",
          "core_0X102_a_log.3.tar.gz", "core_0X102_b_log.4.tar.gz",
          "core_0x102_b_log.5.tar.gz", "core_0X202_c_log.6.tar.gz"},
         {{1, "b", 5, 1700000000}}},
        {"twenty archives of one process come out by pid", one_process,
         one_process_rows},
        {"the module is the id's whole second byte",
         {"core_0x8102_a_log.1.1.tar.gz", "core_0x202_b_log.2.2.tar.gz"},
         {{2, "b", 2, 1700000000}, {129, "a", 1, 1700000000}}},
        {"the process name ends at \"_log.\", not at \"_log\"",
         {"core_0x102_a_logx.1.1.tar.gz", "core_0x102_b_log.2.2.tar.gz"},
         {{1, "b", 2, 1700000000}}},
    };
    sim_set_entity_map(21, 200);  // modules 1 to 200 have entity indexes
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        for (const auto &n : c.names) add(n);
        for (const Listing l : kEveryListing) {
            SCOPED_TRACE(listing_name(l));
            use_listing(l);
            const Walk w = walk_all();
            EXPECT_EQ(w.rows, c.expected);
            EXPECT_EQ(w.end, SYSMGRCMI_ERR_NOT_FOUND);
        }
        for (const auto &n : c.names) ASSERT_EQ(unlink(path_of(n).c_str()), 0);
    }
}

// GET's answers at every instance, kept and fresh, on names that tie in
// catalogue order (the listing's own order decides) or that leave the
// order without a strict order (names without a second '_' beside names
// of an empty process name): the kept listing answers as scandir does.
TEST_F(HostileDirTest, GetOverTiesAnswersAsAFreshListing) {
    struct Case {
        const char *what;
        const char *proc;
        std::vector<std::string> names;
        bool all_found;  // every instance up to the count is an archive
    };
    std::vector<std::string> ties;
    for (int i = 0; i < 20; ++i)
        ties.push_back("core_0x102_t_log.7." + std::to_string(i) + ".tar.gz");
    std::shuffle(ties.begin(), ties.end(), std::mt19937(9));
    std::vector<std::string> mixed = {"core_0x102_a_log.5.tar.gz"};
    for (int i = 0; i < 12; ++i) {
        // Both kinds have 6 characters from the first '_' to the first
        // '.', and the same id.
        mixed.push_back("core_0x102z." + std::to_string(i) + ".tar.gz");
        mixed.push_back("core_0x102_." + std::to_string(i) + "_x.tar.gz");
    }
    std::shuffle(mixed.begin(), mixed.end(), std::mt19937(11));
    const Case cases[] = {
        {"twenty names that tie", "t", ties, true},
        {"no second '_' beside empty process names", "", mixed, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        uint32_t time = 1700000000;
        for (const auto &n : c.names) add(n, time++);
        // Each instance's result and archive time; one past the last too.
        std::vector<std::pair<uint32_t, uint32_t>> answers[3];
        for (const Listing l : kEveryListing) {
            use_listing(l);
            for (uint32_t instance = 1; instance <= c.names.size() + 1;
                 ++instance) {
                sysmgrcmi_core_entry e{};
                const uint32_t rc = sysmgrcmi_get_core_entry(
                    1, kModule1, c.proc, instance, SYSMGRCMI_CORE_GET, &e);
                answers[static_cast<int>(l)].emplace_back(rc,
                                                          e.file_stat_value);
            }
        }
        const auto &fresh = answers[static_cast<int>(Listing::fresh)];
        EXPECT_EQ(answers[static_cast<int>(Listing::kept)], fresh)
            << "kept against fresh";
        EXPECT_EQ(answers[static_cast<int>(Listing::watched)], fresh)
            << "watched against fresh";
        EXPECT_EQ(fresh.back().first, SYSMGRCMI_ERR_NOT_FOUND);
        std::vector<uint32_t> times;
        for (const auto &[rc, t] : fresh)
            if (rc == 0) times.push_back(t);
        std::sort(times.begin(), times.end());
        EXPECT_EQ(std::unique(times.begin(), times.end()), times.end())
            << "each archive once";
        if (c.all_found) {
            EXPECT_EQ(times.size(), c.names.size());
        }
        for (const auto &n : c.names) ASSERT_EQ(unlink(path_of(n).c_str()), 0);
    }
}

TEST_F(HostileDirTest, UriModuleIsDecimalWhateverItsLeadingZero) {
    add("core_0xA02_p_log.5.tar.gz");
    add("core_0x802_p_log.5.tar.gz");
    for (const Listing l : kEveryListing) {
        SCOPED_TRACE(listing_name(l));
        use_listing(l);
        const char *path = nullptr;
        ASSERT_EQ(sysmgrcmi_core_uri_to_path(1, "core://010/5", &path), 0u);
        EXPECT_EQ(std::string(path), path_of("core_0xA02_p_log.5.tar.gz"));
    }
}

// A change whose modification time was set back: the change time still
// tells it.
TEST_F(HostileDirTest, ChangeBehindAnOldModificationTimeIsSeen) {
    add("core_0x102_p_log.1.tar.gz");
    use_listing(Listing::kept);
    struct stat before;
    ASSERT_EQ(stat(dir_.c_str(), &before), 0);
    EXPECT_EQ(walk_all().rows.size(), 1u);
    add("core_0x102_p_log.2.tar.gz");
    const struct timespec times[2] = {before.st_atim, before.st_mtim};
    ASSERT_EQ(utimensat(AT_FDCWD, dir_.c_str(), times, 0), 0);
    EXPECT_EQ(walk_all().rows.size(), 2u);
}

// A reading of the directory that fails part-way is no listing: the call
// answers as a fresh listing does, and nothing of it is kept.
TEST_F(HostileDirTest, ReadingThatFailsPartWayIsNotUsed) {
    for (int pid = 1; pid <= 8; ++pid)
        add("core_0x102_p_log." + std::to_string(pid) + ".tar.gz");
    use_listing(Listing::kept);
    faults::arm(faults::Op::readdir, faults::Fault{.nth = 4, .err = EIO});
    const Walk w = walk_all();
    faults::disarm(faults::Op::readdir);
    EXPECT_EQ(w.rows.size(), 8u);
    EXPECT_EQ(w.end, SYSMGRCMI_ERR_NOT_FOUND);
    use_listing(Listing::kept);
    EXPECT_EQ(walk_all().rows.size(), 8u);
}

// Runs check in a child that has changed its effective group after a
// listing was kept; its exit status is the result.
int after_changing_group(uid_t uid, gid_t group, gid_t other, int (*check)()) {
    const pid_t child = fork();
    if (child < 0) return -1;
    if (child == 0) {
        if (setgroups(0, nullptr) != 0 || setresgid(other, group, group) != 0 ||
            setresuid(uid, uid, uid) != 0)
            _exit(3);
        sysmgrcmi_core_entry e{};
        if (sysmgrcmi_get_core_entry(1, kModule1, "p", 1, SYSMGRCMI_CORE_GET,
                                     &e) != 0)
            _exit(4);
        if (setegid(other) != 0) _exit(5);
        _exit(check());
    }
    int status = 0;
    if (waitpid(child, &status, 0) != child || !WIFEXITED(status)) return -1;
    return WEXITSTATUS(status);
}

int uri_answers_eacces() {
    const char *path = nullptr;
    return sysmgrcmi_core_uri_to_path(1, "core://1/1", &path) ==
                   SYSMGRCMI_ERRNO_CODE(EACCES)
               ? 0
               : 1;
}

// A directory only its group may read, listed and kept; then the caller's
// effective group changes: the kept listing is not the caller's to use.
TEST_F(HostileDirTest, KeptListingIsNotUsedUnderAnotherGroup) {
    if (geteuid() != 0) GTEST_SKIP() << "needs to change its group";
    add("core_0x102_p_log.1.tar.gz");
    ASSERT_EQ(chown(dir_.c_str(), 0, 65533), 0);
    ASSERT_EQ(chmod(dir_.c_str(), 0070), 0);
    use_listing(Listing::kept);
    EXPECT_EQ(after_changing_group(65534, 65533, 65534, uri_answers_eacces), 0);
    ASSERT_EQ(chmod(dir_.c_str(), 0755), 0);
}

}  // namespace
