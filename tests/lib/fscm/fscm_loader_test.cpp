// The fabric status file loader: what it loads, and each failing step with
// the result and the state it leaves, seen directly and through the walk.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <functional>

#include "fscm/status_file_loader.h"
#include "fscm/status_state.h"
#include "support/alloc_tracker.h"
#include "support/fault_injection.h"
#include "support/fscm_fixture.h"

namespace {

using sysmgrcmi::fscm::build_status_failure_reason_tables;
using sysmgrcmi::fscm::iteration_state;
using testing_support::kFabricStatusPath;
using testing_support::kLocalStatusPath;
using testing_support::StatusFile;
using testing_support::write_file;

using namespace three_switches;

// Where a good file's strings area starts and ends.
constexpr size_t kStringsStart = FSCM_HEADER_SIZE + 3 * FSCM_RECORD_SIZE;

// The fixture for the loader tests. The loader keeps its tables in the global iteration_state, so
// a test that loads more than once calls fscm_status_clean between loads.
class LoaderTest : public FscmTest {};

// One way to make a load fail, with the result and the partial state it must leave. A row fails
// through its file layout or through an allocation made to fail, not both.
struct FailureRow {
    const char *name;
    // Prepares /mnt/pss. It runs twice at most per row setting: once for a direct load, whose
    // files then also serve the walk.
    std::function<void()> lay_out;
    size_t failing_allocation;  // 0: none
    uint32_t result;
    // What must be left in iteration_state. The count can be 3 with no table behind it, because it
    // is stored before the record array is allocated.
    uint32_t num_responses;
    bool status_tbl, strings_tbl;
};

// Back to an empty /mnt/pss directory.
void restore_pss() {
    // One row puts a regular file at /mnt/pss, which unlink removes. When the directory still
    // stands, unlink and mkdir both fail, their results are ignored, and only the emptying counts.
    unlink("/mnt/pss");
    mkdir("/mnt/pss", 0755);
    testing_support::empty_directory("/mnt/pss");
}

// The rows follow the order of the loader's steps, so the expected state grows down the table:
// first nothing, then the count, then the record array, then the strings area. Allocation 1 is the
// record array, 2 the strings area and 3 the sorted index.
std::vector<FailureRow> failure_rows() {
    // Makes a layout step from one change to the good three-record file. The inner lambda holds
    // change by value, since it outlives this call, and writes the file only when the row runs.
    auto with = [](std::function<void(StatusFile &)> change) {
        return [change] {
            StatusFile f = three_records();
            change(f);
            f.write();
        };
    };
    // The unchanged file, for rows where only the allocation fault causes the failure.
    const auto good = with([](StatusFile &) {});
    const uint32_t kAbsent = SYSMGRCMI_ERR_FILE_ABSENT;
    const uint32_t kRead = SYSMGRCMI_ERR_FILE_READ;
    const uint32_t kMemory = SYSMGRCMI_ERR_NO_MEMORY;
    return {
        {"missing", [] {}, 0, kAbsent, 0, false, false},
        {"file status fails otherwise",
         [] {
             // rmdir works because the test empties the directory first. With a regular file in
             // its place, looking up the path fails with ENOTDIR, which must come back as an errno
             // code and not as an absent file.
             rmdir("/mnt/pss");
             write_file("/mnt/pss", "not a directory");
         },
         0, SYSMGRCMI_ERRNO_CODE(ENOTDIR), 0, false, false},
        {"empty", [] { write_file(kFabricStatusPath, ""); }, 0, kAbsent, 0,
         false, false},
        {"a directory", [] { mkdir(kFabricStatusPath, 0755); }, 0, kRead, 0,
         false, false},
        {"27 bytes", with([](StatusFile &f) { f.cut_at = 27; }), 0, kRead, 0,
         false, false},
        {"magic 999", with([](StatusFile &f) { f.magic = 999; }), 0, kRead, 0,
         false, false},
        {"magic little-endian",
         with([](StatusFile &f) { f.magic = 0xE8030000; }), 0, kRead, 0, false,
         false},
        {"version 2", with([](StatusFile &f) { f.version = 2; }), 0, kRead, 0,
         false, false},
        {"count 0", with([](StatusFile &f) { f.count = 0; }), 0,
         SYSMGRCMI_ERR_NO_MORE_ENTRIES, 0, false, false},
        {"record array not allocated", good, 1, kMemory, 3, false, false},
        {"array_offset beyond the end",
         with([](StatusFile &f) { f.array_offset = 5000; }), 0, kRead, 3, true,
         false},
        {"record array short", with([](StatusFile &f) { f.cut_at = 28 + 100; }),
         0, kRead, 3, true, false},
        {"end_offset one below the record array",
         with([](StatusFile &f) { f.end_offset = kStringsStart - 1; }), 0,
         kMemory, 3, true, false},
        {"strings area not allocated", good, 2, kMemory, 3, true, false},
        {"strings area short",
         with([](StatusFile &f) { f.cut_at = kStringsStart + 10; }), 0, kRead,
         3, true, true},
        {"sorted index not allocated", good, 3, kMemory, 3, true, true},
    };
}

// Zero must not reach fail_allocation here, since it stands for a row without an allocation fault.
void arm(size_t failing_allocation) {
    if (failing_allocation != 0)
        testing_support::faults::fail_allocation(failing_allocation);
}

// Each row runs three times over: a direct load, a walk over the same broken layout, and a walk
// after a good file has replaced it. The order matters, because the last part depends on what the
// failed walk left in iteration_state.
TEST_F(LoaderTest, EachFailingStepLeavesItsStateAndTheWalkCopesWithIt) {
    for (const auto &row : failure_rows()) {
        SCOPED_TRACE(row.name);
        fscm_status_clean();
        testing_support::empty_directory("/mnt/pss");
        unlink(kLocalStatusPath);

        // The loader itself.
        row.lay_out();
        // Counted after the layout, so that a difference after the load can only be a descriptor
        // the loader failed to close.
        const size_t fds = testing_support::open_fd_count();
        // Armed last, so that allocations made while laying out the files cannot use up the fault.
        arm(row.failing_allocation);
        EXPECT_EQ(build_status_failure_reason_tables(), row.result);
        // Proves that the fault was hit. The row with end_offset too low also gives the no-memory
        // result without a fault, so the result alone would not show it.
        if (row.failing_allocation != 0) {
            EXPECT_TRUE(testing_support::faults::delivered(
                testing_support::faults::Op::allocation));
        }
        EXPECT_EQ(iteration_state.num_responses, row.num_responses);
        EXPECT_EQ(iteration_state.status_tbl != nullptr, row.status_tbl);
        EXPECT_EQ(iteration_state.failure_reason_str_tbl != nullptr,
                  row.strings_tbl);
        // Null in all rows: the index is the last table to be allocated, and its own failure is
        // the last row.
        EXPECT_EQ(iteration_state.sorted_index_tbl, nullptr);
        EXPECT_EQ(testing_support::open_fd_count(), fds);
        // Drops the partial tables, so that the walk below starts with a load and meets the same
        // failure itself.
        fscm_status_clean();

        // Through the walk: the local entry alone.
        write_file(kLocalStatusPath, "success\n");
        // The first fault was spent on the direct load, so the walk needs a new one.
        arm(row.failing_allocation);
        // The failed load does not end the walk with its own error. The local entry comes out at
        // position 0, hence sort index -1, and then the walk ends normally.
        EXPECT_EQ(describe(walk(kBetweenAB), kNames), "L:-1 end");
        restore_pss();

        // The next walk loads again when no table was left behind, and is
        // refused until fscm_status_clean otherwise.
        three_records().write();
        // No fscm_status_clean has run since the failed walk, which already gave the local entry.
        // This walk therefore has no L, while the one after a clean below has it again, at L:0
        // between A and B.
        if (!row.status_tbl && !row.strings_tbl) {
            EXPECT_EQ(describe(walk(kBetweenAB), kNames), "A:0 B:1 C:2 end");
        } else {
            // The refused call must leave the caller's buffers alone: swwn stays zero and the four
            // marks, which have no terminator, stay as they were.
            fscm_status_entry e{};
            char reason[4] = {'Z', 'Z', 'Z', 'Z'};
            EXPECT_EQ(fscm_status_next_get(&e, reason, 4, kBetweenAB),
                      SYSMGRCMI_ERR_TABLES_INCONSISTENT);
            EXPECT_EQ(e.swwn, 0u);
            EXPECT_EQ(memcmp(reason, "ZZZZ", 4), 0);
            EXPECT_EQ(describe(walk(kBetweenAB), kNames), "inconsistent");
            fscm_status_clean();
            EXPECT_EQ(describe(walk(kBetweenAB), kNames),
                      "A:0 L:0 B:1 C:2 end");
        }
    }
}

// Shows that the record array is a byte copy of the file's and that only the index is sorted. The
// layouts vary what must not matter: a gap before the records, version 0, and bytes past
// end_offset.
TEST_F(LoaderTest, LoadsTheRecordsAsTheyLieInTheFile) {
    struct Layout {
        const char *name;
        size_t gap;
        uint32_t version;
        std::vector<uint8_t> trailer;
    } layouts[] = {
        {"plain", 0, 1, {}},
        {"gap before the records, version 0", 13, 0, {}},
        {"bytes after end_offset", 0, 1, {0x53, 0x54, 0x42, 0x31, 1, 2, 3}},
    };
    for (const auto &l : layouts) {
        SCOPED_TRACE(l.name);
        fscm_status_clean();
        StatusFile f;
        // File order: the second record orders first.
        f.records = {{.wwn = B, .reason_code = 1, .ip = {4, 0, 0, 0, 1}},
                     {.wwn = A, .reason_code = 2, .ip = {4, 0, 0, 0, 2}}};
        f.strings_area = strings_table({"of the first", "of the second"});
        f.gap = l.gap;
        f.version = l.version;
        f.trailer = l.trailer;
        f.write();
        auto bytes = f.bytes();

        ASSERT_EQ(build_status_failure_reason_tables(), 0u);
        EXPECT_EQ(iteration_state.num_responses, 2u);
        // Two records of 44 bytes, starting after the 28-byte header and the gap; with a gap of 13
        // they start at byte 41.
        EXPECT_EQ(
            memcmp(iteration_state.status_tbl, bytes.data() + 28 + l.gap, 88),
            0);
        EXPECT_EQ(iteration_state.failure_reason_count, 2u);
        ASSERT_NE(iteration_state.sorted_index_tbl, nullptr);
        // A lies second in the file but orders first, so the index reads 1, 0.
        EXPECT_EQ(iteration_state.sorted_index_tbl[0], 1u);
        EXPECT_EQ(iteration_state.sorted_index_tbl[1], 0u);

        // The local entry belongs between A and B. With no local file the walk gives A, then stops
        // with the absent result at that place, before B. A's reason is the second string, so
        // texts follow file position and not sorted position.
        auto steps = walk(kBetweenAB);  // no local file: A, then absent
        ASSERT_EQ(steps.size(), 2u);
        EXPECT_EQ(steps[0].entry.swwn, A);
        EXPECT_EQ(steps[0].entry.reason_code, 2);
        EXPECT_EQ(steps[0].reason, "of the second");
        EXPECT_EQ(steps[1].result, SYSMGRCMI_ERR_FILE_ABSENT);
    }
}

// A count whose record array would pass 32 bits is refused before any
// allocation; one record less is tried (and here made to fail).
// A file written out byte by byte, independently of the layout constants
// that the loader and the test writer share: two records after a four-byte
// gap and no strings area.  Catches a wrong offset in the shared layout.
TEST_F(LoaderTest, KnownBytesGiveKnownEntries) {
    // The records end at 32 + 2 * 44 = 120, equal to end_offset, which leaves an empty strings
    // area. The bytes AB CD EF 01 in the first record are not checked in any entry.
    const std::vector<uint8_t> file = {
        0x00, 0x00, 0x03, 0xE8,  // magic 1000
        0x00, 0x00, 0x00, 0x01,  // version 1
        0x00, 0x00, 0x00, 0x20,  // records at 32
        0x00, 0x00, 0x00, 0x78,  // end at 120: no strings area
        0x00, 0x00, 0x00, 0x02,  // two records
        0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,  // not read
        0xEE, 0xEE, 0xEE, 0xEE,                          // gap
        // 20:00:00:0d:ec:10:22:2a, reason 2, ENOSPC, valid, IPv4 10.20.0.42
        0x20, 0x00, 0x00, 0x0D, 0xEC, 0x10, 0x22, 0x2A,  //
        0x00, 0x00, 0x00, 0x02, 0x80, 0x1E, 0x00, 0x1C,  //
        0xAB, 0xCD, 0xEF, 0x01, 0x00, 0x00, 0x00, 0x00,  //
        0x04, 0x00, 0x00, 0x00, 0x0A, 0x14, 0x00, 0x2A,  //
        0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,  //
        0x00, 0x00, 0x00, 0x00,                          //
        // an invalid record, reason -1
        0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88,  //
        0xFF, 0xFF, 0xFF, 0xFF, 0x00, 0x00, 0x00, 0x00,  //
        0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x01,  //
        0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,  //
        0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,  //
        0x00, 0x00, 0x00, 0x00,                          //
    };
    // Guards the table above: a byte lost or added while editing would shift the fields after it.
    ASSERT_EQ(file.size(), 120u);
    write_file(kFabricStatusPath, file);
    write_file(kLocalStatusPath, "success\n");
    // WWNs compare from their last byte. The marker ends in 00, the valid record in 2A and this
    // local WWN in FF, which fixes the order of the steps.
    const auto steps = walk(0x00000000000000FF);
    ASSERT_EQ(steps.size(), 4u);  // marker, record, local, end
    const fscm_status_entry &invalid = steps[0].entry;
    // The record's own WWN, 1122334455667788, is replaced by the marker because its invalid field
    // is 1.
    EXPECT_EQ(invalid.swwn, 0x0F27000000000000u);
    EXPECT_EQ(invalid.reason_code, -1);
    EXPECT_EQ(invalid.invalid, 1u);
    const fscm_status_entry &e = steps[1].entry;
    EXPECT_EQ(e.swwn, 0x2000000DEC10222Au);
    EXPECT_EQ(e.reason_code, 2);
    EXPECT_EQ(e.syserr, 0x801E001Cu);
    EXPECT_EQ(e.invalid, 0u);
    const uint8_t ip[20] = {4, 0, 0, 0, 10, 20, 0, 42};
    EXPECT_EQ(memcmp(e.ip_addr, ip, sizeof ip), 0);
    // Without a strings area a record still comes out, with an empty reason.
    EXPECT_EQ(steps[1].reason, "");
    EXPECT_EQ(steps[2].entry.is_local, 1u);
    EXPECT_EQ(steps[3].result, SYSMGRCMI_ERR_NO_MORE_ENTRIES);
}

// 97612894 * 44 is 4,294,967,336, which is 2^32 + 40. Wrapped to 32 bits it would ask for only 40
// bytes, far too few for the records.
TEST_F(LoaderTest, RecordCountOverflowingThirtyTwoBitsIsRefused) {
    StatusFile f = three_records();
    f.count = 97612894;
    f.write();
    const size_t live = testing_support::live_blocks();
    testing_support::faults::fail_allocation(0);
    EXPECT_EQ(build_status_failure_reason_tables(), SYSMGRCMI_ERR_NO_MEMORY);
    // The zero here and the unchanged number of live blocks show that the refusal came before an
    // allocation.
    EXPECT_EQ(testing_support::faults::disarm(
                  testing_support::faults::Op::allocation),
              0u);
    EXPECT_EQ(testing_support::live_blocks(), live);
    // The count from the header stays set although no table exists.
    EXPECT_EQ(iteration_state.num_responses, 97612894u);
    EXPECT_EQ(iteration_state.status_tbl, nullptr);
    EXPECT_EQ(iteration_state.failure_reason_str_tbl, nullptr);

    fscm_status_clean();
    f.count = 97612893;  // 4,294,967,292 bytes
    f.write();
    testing_support::faults::fail_allocation(1);
    EXPECT_EQ(build_status_failure_reason_tables(), SYSMGRCMI_ERR_NO_MEMORY);
    // With one record less the size fits, so the allocation must really have been tried.
    EXPECT_TRUE(testing_support::faults::delivered(
        testing_support::faults::Op::allocation));
    EXPECT_EQ(iteration_state.status_tbl, nullptr);
}

// Offsets near 4 GiB: the record array is read across the boundary, and
// the end of the record array is compared without wrapping (wrapped, it
// would be 0x1C and end_offset 0x1C would leave an empty strings area).
TEST_F(LoaderTest, OffsetsPastFourGibDoNotWrap) {
    // The record array ends at 0xFFFFFFF0 + 0x2C = 0x10000001C. Both end offsets lie below that,
    // the second being the largest a 32-bit field can hold, so both must be refused.
    for (uint32_t end_offset : {0x1Cu, 0xFFFFFFFFu}) {
        SCOPED_TRACE(end_offset);
        fscm_status_clean();
        StatusFile header;
        header.count = 1;
        header.array_offset = 0xFFFFFFF0u;
        header.end_offset = end_offset;
        header.write();
        auto record = testing_support::record_bytes({.wwn = A, .syserr = 9});
        // Opened without O_TRUNC, so the header just written stays. The record goes in far beyond
        // it: 16 bytes lie below the 4 GiB boundary and 28 above.
        int fd = open(kFabricStatusPath, O_WRONLY | O_CLOEXEC);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(pwrite(fd, record.data(), record.size(), off_t{0xFFFFFFF0}),
                  44);
        close(fd);

        EXPECT_EQ(build_status_failure_reason_tables(),
                  SYSMGRCMI_ERR_NO_MEMORY);
        // The record array is read before end_offset is checked, so it is present and correct
        // although the load fails.
        ASSERT_NE(iteration_state.status_tbl, nullptr);
        EXPECT_EQ(memcmp(iteration_state.status_tbl, record.data(), 44), 0);
        EXPECT_EQ(iteration_state.failure_reason_str_tbl, nullptr);
    }
    unlink(kFabricStatusPath);
}

// Reading at 5000 finds no bytes. The array stays allocated after the failure, so its 132 bytes
// must be zero and not leftover heap contents.
TEST_F(LoaderTest, ArrayOffsetBeyondTheEndLeavesAZeroedRecordArray) {
    StatusFile f = three_records();
    f.array_offset = 5000;
    f.write();
    EXPECT_EQ(build_status_failure_reason_tables(), SYSMGRCMI_ERR_FILE_READ);
    ASSERT_NE(iteration_state.status_tbl, nullptr);
    const std::vector<uint8_t> zeros(3 * 44);
    EXPECT_EQ(memcmp(iteration_state.status_tbl, zeros.data(), zeros.size()),
              0);
}

// Read permission is missing: the open fails, even for a caller that is
// root (the check runs in a child without the privilege to bypass it).
int unreadable_fabric_file_check() {
    // The return values tell the parent which step went wrong: 3 means the file could be opened
    // after all, so the check would prove nothing, 1 a wrong result, and 2 state left behind.
    if (open(kFabricStatusPath, O_RDONLY | O_CLOEXEC) >= 0) return 3;
    if (build_status_failure_reason_tables() != SYSMGRCMI_ERR_FILE_READ)
        return 1;
    if (iteration_state.status_tbl != nullptr || iteration_state.num_responses)
        return 2;
    return 0;
}

// The file is there and not empty, so the result must be the read error and not the absent one.
TEST_F(LoaderTest, UnreadableFileFailsToOpen) {
    three_records().write();
    ASSERT_EQ(chmod(kFabricStatusPath, 0), 0);
    EXPECT_EQ(testing_support::run_unprivileged(unreadable_fabric_file_check),
              0);
}

}  // namespace
