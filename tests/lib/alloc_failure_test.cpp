// Every allocation that a call makes, made to fail in turn: the N-th
// allocation fails for N = 1, 2, ... until the call completes without a
// failure.  Each run must give the answer that its failure calls for,
// release every block and descriptor (the status tables after
// fscm_status_clean), and leave a state from which the next call succeeds.
// The allocator is replaced for the whole process (support/failing_malloc.cpp),
// so the C library's allocations inside the calls fail too: scandir's
// listing and its directory stream, and the local status file's stream.

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <ctime>
#include <functional>
#include <string>
#include <vector>

#include "core/kept_listing.h"
#include "fscm/status_file_loader.h"
#include "fscm/status_state.h"
#include "support/core_dir_fixture.h"
#include "support/fault_injection.h"
#include "support/fscm_fixture.h"
#include "sysmgrcmi/platform/result_text.h"
#include "testing/test_control.h"

namespace {

namespace faults = testing_support::faults;
using faults::Op;
using sysmgrcmi::fscm::build_status_failure_reason_tables;
using sysmgrcmi::fscm::iteration_state;
using testing_support::kLocalStatusPath;
using testing_support::StatusFile;
using testing_support::write_file;

using namespace three_switches;

constexpr uint64_t kBeforeA = 0x3000000000000000;

// The loader's tables in the order it allocates them.
constexpr size_t kLoaderAllocations = 3;

// Runs call in a counting window whose n-th allocation fails (and, with
// keep_failing, every one after it); true when that failure was delivered.
bool fails_at(size_t n, const std::function<void()> &call,
              faults::Repeat repeat = faults::Repeat::once) {
    faults::fail_allocation(n, repeat);
    call();
    faults::disarm(Op::allocation);
    return faults::delivered(Op::allocation);
}

size_t allocations_of(const std::function<void()> &call) {
    faults::fail_allocation(0);
    call();
    return faults::disarm(Op::allocation);
}

// A walk that counts only inside fscm_status_next_get: the window opened
// by the caller is paused while the test records each step.
std::vector<Step> counted_walk(uint64_t local) {
    faults::pause();
    fscm_status_entry entry{};
    std::vector<Step> steps;
    steps.reserve(8);
    std::vector<char> reason(128);
    while (steps.size() < 8) {
        faults::resume();
        uint32_t result =
            fscm_status_next_get(&entry, reason.data(), 128, local);
        faults::pause();
        steps.push_back({result, entry, reason.data()});
        if (result != 0) break;
    }
    return steps;
}

const Step *local_step(const std::vector<Step> &steps) {
    for (const auto &s : steps)
        if (s.result == 0 && s.entry.is_local == 1) return &s;
    return nullptr;
}

class StatusAllocationTest : public FscmTest {
protected:
    void SetUp() override {
        FscmTest::SetUp();
        three_records().write();
        write_file(kLocalStatusPath, "success\n");
    }
};

// The loader's own answer: each table that cannot be allocated gives
// SYSMGRCMI_ERR_NO_MEMORY and leaves the tables allocated before it.
TEST_F(StatusAllocationTest, LoaderAnswersNoMemoryForEachTable) {
    ASSERT_EQ(
        allocations_of([] { (void)build_status_failure_reason_tables(); }),
        kLoaderAllocations);
    fscm_status_clean();
    struct Left {
        bool status_tbl, strings_tbl;
    } const left[kLoaderAllocations] = {
        {false, false}, {true, false}, {true, true}};
    for (size_t n = 1; n <= kLoaderAllocations + 1; ++n) {
        SCOPED_TRACE(n);
        const size_t fds = testing_support::open_fd_count();
        const size_t heap = heap_bytes_in_use();
        uint32_t result = 0;
        const bool failed =
            fails_at(n, [&] { result = build_status_failure_reason_tables(); });
        EXPECT_EQ(testing_support::open_fd_count(), fds);
        if (n > kLoaderAllocations) {
            EXPECT_FALSE(failed);
            EXPECT_EQ(result, 0u);
        } else {
            ASSERT_TRUE(failed);
            EXPECT_EQ(result, SYSMGRCMI_ERR_NO_MEMORY);
            EXPECT_EQ(iteration_state.num_responses, 3u);
            EXPECT_EQ(iteration_state.status_tbl != nullptr,
                      left[n - 1].status_tbl);
            EXPECT_EQ(iteration_state.failure_reason_str_tbl != nullptr,
                      left[n - 1].strings_tbl);
            EXPECT_EQ(iteration_state.sorted_index_tbl, nullptr);
        }
        fscm_status_clean();
        EXPECT_EQ(heap_bytes_in_use(), heap);
        EXPECT_EQ(testing_support::live_blocks(), blocks_before_);
    }
}

// Through the walk the loader's code never reaches the caller: the walk is
// the local entry alone, and what comes next depends on the tables left
// behind.  A failure in the local status file's stream is a file that
// cannot be opened when the stream itself cannot be had; glibc reads
// unbuffered when only the stream's buffer cannot be.
TEST_F(StatusAllocationTest, EveryAllocationOfTheWalkFailsInTurn) {
    struct Placement {
        const char *name;
        uint64_t local;
        const char *walk;
    } const placements[] = {
        {"local entry first", kBeforeA, "L:-1 A:0 B:1 C:2 end"},
        {"local entry second", kBetweenAB, "A:0 L:0 B:1 C:2 end"},
    };
    const std::string cannot_read = syserr2str(SYSMGRCMI_ERR_FILE_READ);
    for (const auto &p : placements) {
        SCOPED_TRACE(p.name);
        fscm_status_clean();
        faults::fail_allocation(0);
        const auto baseline = counted_walk(p.local);
        const size_t total = faults::disarm(Op::allocation);
        ASSERT_EQ(describe(baseline, kNames), p.walk);
        ASSERT_GT(total, kLoaderAllocations)
            << "the local status file's stream";

        size_t n = 1;
        for (;; ++n) {
            SCOPED_TRACE(n);
            fscm_status_clean();
            const size_t fds = testing_support::open_fd_count();
            const size_t heap = heap_bytes_in_use();
            bool failed = false;
            {
                faults::fail_allocation(n);
                const auto steps = counted_walk(p.local);
                faults::disarm(Op::allocation);
                failed = faults::delivered(Op::allocation);
                if (failed && n <= kLoaderAllocations) {
                    EXPECT_EQ(describe(steps, kNames), "L:-1 end");
                    // With no table left the next walk loads the file
                    // again, without the local entry, which is out; with
                    // one left it is refused until fscm_status_clean.
                    EXPECT_EQ(describe(walk(p.local), kNames),
                              n == 1 ? "A:0 B:1 C:2 end" : "inconsistent");
                } else if (failed) {
                    EXPECT_EQ(describe(steps, kNames), p.walk);
                    const Step *local = local_step(steps);
                    ASSERT_NE(local, nullptr);
                    const bool stream_refused = n == kLoaderAllocations + 1;
                    EXPECT_EQ(local->entry.syserr,
                              stream_refused ? SYSMGRCMI_ERR_FILE_READ : 0u);
                    EXPECT_EQ(local->reason,
                              stream_refused ? cannot_read : "success\n");
                }
            }
            if (!failed) break;
            EXPECT_EQ(testing_support::open_fd_count(), fds);
            fscm_status_clean();
            EXPECT_EQ(heap_bytes_in_use(), heap);
            EXPECT_EQ(testing_support::live_blocks(), blocks_before_);
            EXPECT_EQ(describe(walk(p.local), kNames), p.walk)
                << "the walk after fscm_status_clean";
        }
        EXPECT_EQ(n, total + 1) << "every allocation was made to fail";
    }
}

constexpr uint32_t kModule1 = 22;

// The three core calls on the fixture's directory, answering into entry
// and path.
struct CoreCall {
    const char *name;
    std::function<uint32_t()> run;
};

std::vector<CoreCall> core_calls(sysmgrcmi_core_entry &entry,
                                 const char *&path) {
    return {
        {"GET",
         [&] {
             return sysmgrcmi_get_core_entry(1, kModule1, "zz", 2,
                                             SYSMGRCMI_CORE_GET, &entry);
         }},
        {"GETNEXT",
         [&] {
             return sysmgrcmi_get_core_entry(1, kModule1, "zz", 1,
                                             SYSMGRCMI_CORE_GETNEXT, &entry);
         }},
        {"URI",
         [&] { return sysmgrcmi_core_uri_to_path(1, "core://1/7", &path); }},
    };
}

class CoreAllocationTest : public CoreDirTest {
protected:
    void SetUp() override {
        CoreDirTest::SetUp();
        add_all({"s_0x102_zz_log.4.tar.gz", "s_0x102_zz_log.7.tar.gz",
                 "s_0x102_zz_log.12.tar.gz", "s_0x202_a_log.1.tar.gz",
                 "s_0x102_abc_log.3.tar.gz", "stray.txt"});
    }
};

// The directory lookup's allocations come first: failing, they leave no
// core directory (SYSMGRCMI_ERR_NOT_FOUND); every later one is scandir's,
// whose failure is the errno code of ENOMEM.  The caller's record and path
// stay untouched.
TEST_F(CoreAllocationTest, EveryAllocationOfTheCoreCallsFailsInTurn) {
    const size_t lookup =
        allocations_of([] { (void)sysmgrcmi_dir_get(1, 6, 0); });
    ASSERT_GE(lookup, 1u);

    sysmgrcmi_core_entry entry{};
    const char *path = nullptr;
    const auto calls = core_calls(entry, path);
    for (const auto &c : calls) {
        SCOPED_TRACE(c.name);
        memset(&entry, 0x5A, sizeof entry);
        path = "untouched";
        ASSERT_EQ(c.run(), 0u);
        const sysmgrcmi_core_entry answer = entry;
        const std::string answer_path = path;
        const size_t total = allocations_of([&] { (void)c.run(); });
        ASSERT_GT(total, lookup + 1) << "scandir's stream, array and entries";

        // Each allocation failing alone, then failing with every one
        // after it (the cleanup of a half-built listing meets more
        // failures).
        for (auto repeat :
             {faults::Repeat::once, faults::Repeat::keep_failing}) {
            SCOPED_TRACE(repeat == faults::Repeat::once ? "once" : "keep");
            size_t n = 1;
            for (;; ++n) {
                SCOPED_TRACE(n);
                memset(&entry, 0x5A, sizeof entry);
                const sysmgrcmi_core_entry untouched = entry;
                path = "untouched";
                uint32_t result = 0;
                bool failed = false;
                EXPECT_NO_RESOURCE_CHANGE(
                    failed = fails_at(
                        n, [&] { result = c.run(); }, repeat));
                if (!failed) break;
                EXPECT_EQ(result, n <= lookup ? SYSMGRCMI_ERR_NOT_FOUND
                                              : SYSMGRCMI_ERRNO_CODE(ENOMEM));
                EXPECT_EQ(memcmp(&entry, &untouched, sizeof entry), 0);
                EXPECT_STREQ(path, "untouched");

                ASSERT_EQ(c.run(), 0u) << "the call after the failure";
                EXPECT_EQ(memcmp(&entry, &answer, sizeof entry), 0);
                EXPECT_EQ(std::string(path), answer_path);
            }
            EXPECT_EQ(n, total + 1) << "every allocation was made to fail";
        }
    }
}

// A call that reads a settled directory and keeps its listing: the
// directory lookup's allocations fail as above; every later one (the
// reading's stream, names and entries, the walk) only means no listing is
// kept, and the call answers as it does without one.  Each run starts with
// another directory's listing kept, so that every run reads and keeps.
TEST_F(CoreAllocationTest, EveryAllocationOfKeepingAListingFailsInTurn) {
    // Settled at once: no margin, and the file system's clock tick waited
    // out so that no later change can carry the same times.
    sysmgrcmi::testing::test_control(
        {sysmgrcmi::testing::TestOp::kSettleMargin, 0});
    const std::string other = dir_ + "/other";
    ASSERT_EQ(mkdir(other.c_str(), 0755), 0);
    add("other/s_0x102_zz_log.5.tar.gz");
    ASSERT_TRUE(testing_support::wait_out_the_tick(dir_.c_str()));
    const size_t lookup =
        allocations_of([] { (void)sysmgrcmi_dir_get(1, 6, 0); });
    auto keep_other = [&] {
        sim_set_directory(6, other.c_str());
        sysmgrcmi_core_entry e{};
        ASSERT_EQ(sysmgrcmi_get_core_entry(1, kModule1, "zz", 1,
                                           SYSMGRCMI_CORE_GET, &e),
                  0u);
        sim_set_directory(6, dir_.c_str());
    };
    const size_t blocks = testing_support::live_blocks();

    sysmgrcmi_core_entry entry{};
    const char *path = nullptr;
    const auto calls = core_calls(entry, path);
    for (const auto &c : calls) {
        SCOPED_TRACE(c.name);
        keep_other();
        const size_t kept_blocks = testing_support::live_blocks();
        memset(&entry, 0x5A, sizeof entry);
        path = "untouched";
        ASSERT_EQ(c.run(), 0u);
        const sysmgrcmi_core_entry answer = entry;
        const std::string answer_path = path;
        EXPECT_EQ(testing_support::live_blocks(), kept_blocks)
            << "one listing kept in place of the other";
        keep_other();
        const size_t total = allocations_of([&] { (void)c.run(); });
        ASSERT_GT(total, lookup + 3) << "stream, names, entries, walk";
        EXPECT_EQ(allocations_of([&] { (void)c.run(); }), lookup)
            << "reused: the directory lookup's alone";

        size_t n = 1;
        for (;; ++n) {
            SCOPED_TRACE(n);
            keep_other();
            memset(&entry, 0x5A, sizeof entry);
            const sysmgrcmi_core_entry untouched = entry;
            path = "untouched";
            const size_t fds = testing_support::open_fd_count();
            uint32_t result = 0;
            if (!fails_at(n, [&] { result = c.run(); })) break;
            EXPECT_EQ(testing_support::open_fd_count(), fds);
            if (n <= lookup) {
                EXPECT_EQ(result, SYSMGRCMI_ERR_NOT_FOUND);
                EXPECT_EQ(memcmp(&entry, &untouched, sizeof entry), 0);
                EXPECT_STREQ(path, "untouched");
            } else {
                EXPECT_EQ(result, 0u) << "answered without keeping";
                if (c.name[0] != 'U')
                    EXPECT_EQ(memcmp(&entry, &answer, sizeof entry), 0);
                else
                    EXPECT_EQ(std::string(path), answer_path);
                EXPECT_EQ(testing_support::live_blocks(), kept_blocks - 3)
                    << "nothing kept, nothing leaked";
            }
            ASSERT_EQ(c.run(), 0u) << "the call after the failure";
            EXPECT_EQ(testing_support::live_blocks(), kept_blocks);
        }
        EXPECT_EQ(n, total + 1) << "every allocation was made to fail";
    }
    // Let the kept listing go: a directory that does not exist.
    sim_set_directory(6, "/nonexistent");
    EXPECT_EQ(sysmgrcmi_core_uri_to_path(1, "core://1/7", &path),
              SYSMGRCMI_ERR_NOT_FOUND);
    EXPECT_EQ(testing_support::live_blocks(), blocks);
    sysmgrcmi::testing::test_control(
        {sysmgrcmi::testing::TestOp::kSettleMargin, kNeverSettledNs});
}

// The system manager's responses: a response that cannot be allocated is
// a failed exchange (errno ENOMEM), answered as each query answers one.
class SysmgrAllocationTest : public SimTest {};

TEST_F(SysmgrAllocationTest,
       EveryResponseThatCannotBeAllocatedIsAFailedExchange) {
    const char *dir = nullptr;
    uint32_t result = 0, state = 0, out1 = 0, out2 = 0;
    struct Case {
        const char *name;
        std::function<void()> run;
        std::function<void(size_t)> check_failure;  // given N
        std::function<void()> check_success;
    } const cases[] = {
        {"directory lookup", [&] { dir = sysmgrcmi_dir_get(1, 6, 0); },
         [&](size_t) { EXPECT_EQ(dir, nullptr); },
         [&] { EXPECT_STREQ(dir, "/var/sysmgr/core"); }},
        {"supervisor state",
         [&] { result = sysmgrcmi_supstate_get(1, &state); },
         [&](size_t) {
             EXPECT_EQ(result, SYSMGRCMI_ERRNO_CODE(ENOMEM));
             EXPECT_EQ(state, 0u);
         },
         [&] {
             EXPECT_EQ(result, 0u);
             EXPECT_EQ(state, 5u);
         }},
        // The local response first; without the peer's the outputs are
        // derived from the local one alone.
        {"redundancy mode",
         [&] {
             out1 = out2 = 0xEEEE;
             result = sysmgrcmi_redundancy_mode_get(1, &out1, &out2);
         },
         [&](size_t n) {
             if (n == 1) {
                 EXPECT_EQ(result, SYSMGRCMI_ERRNO_CODE(ENOMEM));
                 EXPECT_EQ(out1, 0xEEEEu);
                 EXPECT_EQ(out2, 0xEEEEu);
             } else {
                 EXPECT_EQ(result, 0u);
                 EXPECT_EQ(sim_redundancy_last()->peer_present, 0);
                 EXPECT_EQ(out1, 3u);
                 EXPECT_EQ(out2, 0u);
             }
         },
         [&] {
             EXPECT_EQ(result, 0u);
             EXPECT_EQ(sim_redundancy_last()->peer_present, 1);
             EXPECT_EQ(out2, 6u);
         }},
        {"switchover configuration",
         [&] { result = sysmgrcmi_set_swover_cfg(1, 1, 2); },
         [&](size_t) { EXPECT_EQ(result, 0xFFFFFFFFu); },
         [&] { EXPECT_EQ(result, 0u); }},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        size_t n = 1;
        for (;; ++n) {
            SCOPED_TRACE(n);
            bool failed = false;
            EXPECT_NO_RESOURCE_CHANGE(failed = fails_at(n, c.run));
            if (!failed) break;
            c.check_failure(n);
            c.run();
            c.check_success();
        }
        EXPECT_GT(n, 1u) << "the query allocates";
        c.check_success();
    }
}

}  // namespace
