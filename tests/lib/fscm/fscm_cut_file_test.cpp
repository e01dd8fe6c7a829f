// Fabric status files cut short at every length: inside the header, the
// bytes before the records, the record array and the strings area.  Each
// cut is a short read of the part it falls in, answered with that part's
// code and tables; through the walk it is the local entry alone, and the
// next walk loads again or is refused until fscm_status_clean, as the
// tables left behind say.  No cut leaves a descriptor open.

#include <unistd.h>

#include <vector>

#include "fscm/status_file_loader.h"
#include "fscm/status_state.h"
#include "support/fscm_fixture.h"

namespace {

using sysmgrcmi::fscm::build_status_failure_reason_tables;
using sysmgrcmi::fscm::iteration_state;
using testing_support::kFabricStatusPath;
using testing_support::kLocalStatusPath;
using testing_support::StatusFile;
using testing_support::write_file;

using namespace three_switches;

class CutFileTest : public FscmTest {};

TEST_F(CutFileTest, EveryCutLengthIsAShortReadOfItsPart) {
    write_file(kLocalStatusPath, "success\n");
    for (size_t gap : {0, 5}) {
        SCOPED_TRACE(gap == 0 ? "records right after the header"
                              : "five bytes before the records");
        StatusFile f;
        f.records = {{.wwn = C}, {.wwn = A}, {.wwn = B}};
        f.strings_area = strings_table({"reason C", "reason A", "reason B"});
        f.gap = gap;
        const std::vector<uint8_t> full = f.bytes();
        const size_t strings_start =
            FSCM_HEADER_SIZE + gap + 3 * FSCM_RECORD_SIZE;
        ASSERT_GT(full.size(), strings_start + 16);

        for (size_t cut = 0; cut <= full.size(); ++cut) {
            SCOPED_TRACE(cut);
            fscm_status_clean();
            write_file(kFabricStatusPath,
                       std::vector<uint8_t>(full.begin(), full.begin() + cut));
            struct {
                uint32_t result;
                bool status_tbl, strings_tbl;
            } want;
            if (cut == 0)
                want = {SYSMGRCMI_ERR_FILE_ABSENT, false, false};
            else if (cut < FSCM_HEADER_SIZE)
                want = {SYSMGRCMI_ERR_FILE_READ, false, false};
            else if (cut < strings_start)
                want = {SYSMGRCMI_ERR_FILE_READ, true, false};
            else if (cut < full.size())
                want = {SYSMGRCMI_ERR_FILE_READ, true, true};
            else
                want = {0, true, true};
            const bool whole = cut == full.size();

            const size_t fds = testing_support::open_fd_count();
            EXPECT_EQ(build_status_failure_reason_tables(), want.result);
            EXPECT_EQ(testing_support::open_fd_count(), fds);
            EXPECT_EQ(iteration_state.num_responses,
                      cut < FSCM_HEADER_SIZE ? 0u : 3u);
            EXPECT_EQ(iteration_state.status_tbl != nullptr, want.status_tbl);
            EXPECT_EQ(iteration_state.failure_reason_str_tbl != nullptr,
                      want.strings_tbl);
            EXPECT_EQ(iteration_state.sorted_index_tbl != nullptr, whole);
            fscm_status_clean();

            EXPECT_EQ(describe(walk(kBetweenAB), kNames),
                      whole ? "A:0 L:0 B:1 C:2 end" : "L:-1 end");
            // Without fscm_status_clean: the loaded tables once more, a
            // reload that fails again with the local entry out, or partial
            // tables that refuse the walk.
            EXPECT_EQ(describe(walk(kBetweenAB), kNames),
                      whole             ? "A:0 B:1 C:2 end"
                      : want.status_tbl ? "inconsistent"
                                        : "end");
            EXPECT_EQ(testing_support::open_fd_count(), fds);
        }
    }
}

}  // namespace
