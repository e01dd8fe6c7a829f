// Fixture of the fabric copy-status tests: a clean sandboxed /tmp and
// /mnt/pss, unloaded iteration state, and checks that the test left no
// block allocated and no descriptor open once the library's process-wide
// state is let go (the status walk's, and the kept core listing with its
// watch, for the tests that also ask core questions).  Helpers drive and
// describe walks.
#pragma once

#include <cinttypes>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "core/kept_listing.h"
#include "sandbox.h"
#include "sim_fixture.h"
#include "status_file.h"
#include "sysmgrcmi.h"
#include "testing/test_control.h"

class FscmTest : public SimTest {
protected:
    void SetUp() override {
        SimTest::SetUp();
        ASSERT_TRUE(testing_support::sandboxed())
            << "fscm tests run only in the sandbox";
        fscm_status_clean();
        testing_support::empty_directory("/tmp");
        testing_support::empty_directory("/mnt/pss");
        fds_before_ = testing_support::open_fd_count();
    }
    void TearDown() override {
        fscm_status_clean();
        sysmgrcmi::testing::test_control(
            {sysmgrcmi::testing::TestOp::kReleaseKeptListing});
        EXPECT_EQ(testing_support::open_fd_count(), fds_before_)
            << "a file descriptor was left open";
        SimTest::TearDown();
    }

    size_t fds_before_ = 0;
};

// Three records for the walk tests.  In WWN order A < B < C (the least
// significant byte decides first), which is not their numeric order.
namespace three_switches {

inline constexpr uint64_t A = 0x2000000000000001;
inline constexpr uint64_t B = 0x1000000000000002;
inline constexpr uint64_t C = 0x0500000000000003;
inline constexpr uint64_t kBetweenAB = 0x3000000000000001;
inline const std::map<uint64_t, std::string> kNames = {
    {A, "A"}, {B, "B"}, {C, "C"}};

// C, A, B in file order, each with its own reason string.
inline testing_support::StatusFile three_records() {
    testing_support::StatusFile f;
    f.records = {{.wwn = C}, {.wwn = A}, {.wwn = B}};
    f.strings_area = strings_table({"reason C", "reason A", "reason B"});
    return f;
}

}  // namespace three_switches

// One call of the walk: its result, the entry after it and the reason text.
struct Step {
    uint32_t result;
    fscm_status_entry entry;
    std::string reason;
};

inline Step next_step(fscm_status_entry &entry, uint64_t local,
                      uint32_t reason_len = 128) {
    std::vector<char> reason(reason_len + 1, 'Z');
    uint32_t result =
        fscm_status_next_get(&entry, reason.data(), reason_len, local);
    reason[reason_len] = '\0';
    return {result, entry, reason.data()};
}

// A walk from a zero entry until a result other than 0 (at most limit
// calls, so a walk that never ends shows as such).
inline std::vector<Step> walk(uint64_t local, size_t limit = 64) {
    fscm_status_entry entry{};
    std::vector<Step> steps;
    while (steps.size() < limit) {
        steps.push_back(next_step(entry, local));
        if (steps.back().result != 0) break;
    }
    return steps;
}

inline std::string result_name(uint32_t result) {
    switch (result) {
        case SYSMGRCMI_ERR_NO_MORE_ENTRIES:
            return "end";
        case SYSMGRCMI_ERR_FILE_ABSENT:
            return "absent";
        case SYSMGRCMI_ERR_TABLES_INCONSISTENT:
            return "inconsistent";
        default: {
            char text[16];
            snprintf(text, sizeof text, "0x%08" PRIX32, result);
            return text;
        }
    }
}

// "A:0 L:0 B:1 end": each entry by name (L for the local entry) and
// sort_tbl_index, then the result that ended the walk.
inline std::string describe(const std::vector<Step> &steps,
                            const std::map<uint64_t, std::string> &names) {
    std::string out;
    for (const auto &s : steps) {
        if (!out.empty()) out += ' ';
        if (s.result != 0) {
            out += result_name(s.result);
            continue;
        }
        std::string name;
        if (s.entry.is_local == 1) {
            name = "L";
        } else if (auto it = names.find(s.entry.swwn); it != names.end()) {
            name = it->second;
        } else {
            char text[24];
            snprintf(text, sizeof text, "%016" PRIX64, s.entry.swwn);
            name = text;
        }
        out += name + ":" + std::to_string(s.entry.sort_tbl_index);
    }
    return out;
}
