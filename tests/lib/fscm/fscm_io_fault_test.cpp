// The loader under read and lseek faults: reads that come back short or
// interrupted are continued and load the same tables; a failed read or seek
// at each step leaves the state that step's failure leaves.

#include <cerrno>
#include <string>

#include "fscm/status_file_loader.h"
#include "fscm/status_state.h"
#include "support/fault_injection.h"
#include "support/fscm_fixture.h"

namespace {

namespace faults = testing_support::faults;
using faults::Fault;
using faults::Op;
using faults::Repeat;
using sysmgrcmi::fscm::build_status_failure_reason_tables;
using sysmgrcmi::fscm::iteration_state;
using testing_support::kLocalStatusPath;
using testing_support::write_file;

using namespace three_switches;

// The header, the record array and the strings area: one read each when
// nothing interferes, after one seek each for the last two.
constexpr size_t kReads = 3;
constexpr size_t kSeeks = 2;

class IoFaultTest : public FscmTest {
protected:
    void SetUp() override {
        FscmTest::SetUp();
        three_records().write();
        write_file(kLocalStatusPath, "success\n");
    }
    void TearDown() override {
        faults::disarm_all();
        FscmTest::TearDown();
    }

    // The whole walk with its reasons, as one text.
    static std::string walk_text() {
        std::string text;
        for (const auto &s : walk(kBetweenAB))
            text += describe({s}, kNames) + " [" + s.reason + "] ";
        return text;
    }
};

TEST_F(IoFaultTest, ShortAndInterruptedReadsLoadTheSameTables) {
    faults::arm(Op::read, Fault{0});
    const std::string expected = walk_text();
    ASSERT_EQ(faults::disarm(Op::read), kReads);
    ASSERT_NE(expected.find("A:0 [reason A] L:0 [success\n] B:1"),
              std::string::npos)
        << expected;

    struct Case {
        const char *name;
        Fault fault;
    };
    std::vector<Case> cases = {
        {"every read one byte", {1, Repeat::keep_failing, 0, 1}},
        {"every read seven bytes", {1, Repeat::keep_failing, 0, 7}},
    };
    for (size_t n = 1; n <= kReads; ++n) {
        cases.push_back({"EINTR once", {n, Repeat::once, EINTR, 0}});
        cases.push_back({"short once", {n, Repeat::once, 0, 3}});
    }
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.name) + " at read " +
                     std::to_string(c.fault.nth));
        fscm_status_clean();
        faults::arm(Op::read, c.fault);
        EXPECT_EQ(walk_text(), expected);
        EXPECT_TRUE(faults::delivered(Op::read));
        faults::disarm(Op::read);
    }
}

TEST_F(IoFaultTest, FailedReadOrSeekLeavesThatStepsState) {
    struct Case {
        Op op;
        size_t nth;
        bool status_tbl, strings_tbl;
    } cases[] = {
        {Op::read, 1, false, false},  // the header
        {Op::read, 2, true, false},   // the record array
        {Op::read, 3, true, true},    // the strings area
        {Op::lseek, 1, true, false},  // to the record array
        {Op::lseek, 2, true, true},   // to the strings area
    };
    for (const auto &c : cases) {
        SCOPED_TRACE((c.op == Op::read ? "read " : "lseek ") +
                     std::to_string(c.nth));
        fscm_status_clean();
        faults::arm(c.op, Fault{c.nth, Repeat::once, EIO, 0});
        EXPECT_EQ(build_status_failure_reason_tables(),
                  SYSMGRCMI_ERR_FILE_READ);
        EXPECT_TRUE(faults::delivered(c.op));
        faults::disarm(c.op);
        EXPECT_EQ(iteration_state.status_tbl != nullptr, c.status_tbl);
        EXPECT_EQ(iteration_state.failure_reason_str_tbl != nullptr,
                  c.strings_tbl);
        EXPECT_EQ(iteration_state.sorted_index_tbl, nullptr);
    }

    // Unhindered, the loader seeks twice.
    fscm_status_clean();
    faults::arm(Op::lseek, Fault{0});
    EXPECT_EQ(build_status_failure_reason_tables(), 0u);
    EXPECT_EQ(faults::disarm(Op::lseek), kSeeks);
}

}  // namespace
