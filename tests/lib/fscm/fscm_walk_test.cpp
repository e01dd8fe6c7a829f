// The status walk through fscm_status_next_get and fscm_status_clean: walk
// orders, new walks with and without clean, the local entry's turn, the
// leftover log, reason texts, and the cursor cases that must still end.

#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstring>

#include "support/fscm_fixture.h"

namespace {

using testing_support::kFabricStatusPath;
using testing_support::kLeftoverLogPath;
using testing_support::kLocalStatusPath;
using testing_support::StatusFile;
using testing_support::StatusRecord;
using testing_support::write_file;

using namespace three_switches;

// Local WWNs around the three records.
constexpr uint64_t kBeforeA = 0x3000000000000000;
constexpr uint64_t kAfterC = 0x0000000000000004;
constexpr uint64_t kLast = 0x00000000000000FF;

class WalkTest : public FscmTest {};

TEST_F(WalkTest, LocalEntryTakesItsPlaceInWwnOrder) {
    struct Case {
        const char *name;
        uint64_t local;
        const char *local_file;  // null: none
        const char *walk;
    } cases[] = {
        {"before A", kBeforeA, "success\n", "L:-1 A:0 B:1 C:2 end"},
        {"between A and B", kBetweenAB, "success\n", "A:0 L:0 B:1 C:2 end"},
        {"after C", kAfterC, "success\n", "A:0 B:1 C:2 L:2 end"},
        {"between, no local file", kBetweenAB, nullptr, "A:0 absent"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        fscm_status_clean();
        unlink(kLocalStatusPath);
        three_records().write();
        if (c.local_file != nullptr) write_file(kLocalStatusPath, c.local_file);
        auto steps = walk(c.local);
        EXPECT_EQ(describe(steps, kNames), c.walk);
        for (const auto &s : steps) {
            if (s.result != 0) continue;
            if (s.entry.is_local == 1) {
                EXPECT_EQ(s.entry.swwn, c.local);
                EXPECT_EQ(s.reason, "success\n");
            } else {
                EXPECT_EQ(s.reason, "reason " + kNames.at(s.entry.swwn));
            }
        }
    }
}

TEST_F(WalkTest, EntriesCarryTheRecordFieldsAndTheLocalStatus) {
    StatusFile f;
    StatusRecord r{.wwn = A,
                   .reason_code = -7,
                   .syserr = 0x401E0022,
                   .invalid = 3,
                   .ip = {4, 0, 0, 0, 10, 1, 2, 3},
                   .unread = 0xFFFFFFFF};
    f.records = {r};
    f.strings_area = strings_table({"out of room"});
    f.write();
    write_file(kLocalStatusPath, "Successful copy\nignored\n");

    fscm_status_entry e;
    memset(&e, 0xAB, sizeof e);
    e.swwn = 0;
    e.reserved = 0x5EED5EED;
    Step s = next_step(e, kAfterC);
    ASSERT_EQ(s.result, 0u);
    EXPECT_EQ(e.swwn, A);
    EXPECT_EQ(e.reason_code, -7);
    EXPECT_EQ(e.syserr, 0x401E0022u);
    EXPECT_EQ(e.sort_tbl_index, 0);
    EXPECT_EQ(e.is_local, 0u);
    EXPECT_EQ(e.invalid, 3u);
    EXPECT_EQ(memcmp(e.ip_addr, r.ip.data(), 20), 0);
    EXPECT_EQ(s.reason, "out of room");
    EXPECT_EQ(e.reserved, 0x5EED5EEDu);

    s = next_step(e, kAfterC);
    ASSERT_EQ(s.result, 0u);
    EXPECT_EQ(e.swwn, kAfterC);
    EXPECT_EQ(e.reason_code, 0);
    EXPECT_EQ(e.syserr, 0u);
    EXPECT_EQ(e.sort_tbl_index, 0);
    EXPECT_EQ(e.is_local, 1u);
    EXPECT_EQ(e.invalid, 0u);
    const uint8_t zeros[20] = {};
    EXPECT_EQ(memcmp(e.ip_addr, zeros, 20), 0);
    EXPECT_EQ(s.reason, "Successful copy\n");
    EXPECT_EQ(e.reserved, 0x5EED5EEDu);

    EXPECT_EQ(next_step(e, kAfterC).result, SYSMGRCMI_ERR_NO_MORE_ENTRIES);
    EXPECT_EQ(next_step(e, kAfterC).result, SYSMGRCMI_ERR_NO_MORE_ENTRIES);
    EXPECT_EQ(e.reserved, 0x5EED5EEDu);
    EXPECT_EQ(e.sort_tbl_index, 0);
}

TEST_F(WalkTest, WithoutRecordsTheWalkIsTheLocalEntryAlone) {
    write_file(kLocalStatusPath, "success\n");
    EXPECT_EQ(describe(walk(kBetweenAB), kNames), "L:-1 end") << "no file";

    fscm_status_clean();
    StatusFile empty;
    empty.write();
    EXPECT_EQ(describe(walk(kBetweenAB), kNames), "L:-1 end") << "count 0";
}

TEST_F(WalkTest, NoLocalStatusEndsTheWalkAndLeavesTheLocalEntryDue) {
    fscm_status_entry e;
    memset(&e, 0x11, sizeof e);
    e.swwn = 0;
    char reason[8];
    memset(reason, 'Z', sizeof reason);
    EXPECT_EQ(fscm_status_next_get(&e, reason, 6, kBetweenAB),
              SYSMGRCMI_ERR_FILE_ABSENT);
    EXPECT_EQ(e.swwn, kBetweenAB);
    EXPECT_EQ(e.reason_code, 0);
    EXPECT_EQ(e.syserr, 0x11111111u);
    EXPECT_EQ(e.sort_tbl_index, 0x11111111);
    EXPECT_EQ(e.is_local, 0x11111111u);
    EXPECT_EQ(e.invalid, 0x11111111u);
    EXPECT_EQ(std::string(reason, 8), std::string(6, '\0') + "ZZ");

    // The local entry was not handed out: the next walk hands it out.
    write_file(kLocalStatusPath, "success\n");
    EXPECT_EQ(describe(walk(kBetweenAB), kNames), "L:-1 end");
}

TEST_F(WalkTest, NewWalkWithoutCleanReusesTheTablesAndSkipsTheLocalEntry) {
    three_records().write();
    write_file(kLocalStatusPath, "success\n");
    EXPECT_EQ(describe(walk(kBetweenAB), kNames), "A:0 L:0 B:1 C:2 end");

    // The file is not read again, and the local entry is not repeated.
    unlink(kFabricStatusPath);
    EXPECT_EQ(describe(walk(kBetweenAB), kNames), "A:0 B:1 C:2 end");

    fscm_status_clean();
    three_records().write();
    EXPECT_EQ(describe(walk(kBetweenAB), kNames), "A:0 L:0 B:1 C:2 end");

    // A failed load after a walk that handed the local entry out: nothing.
    fscm_status_clean();
    unlink(kFabricStatusPath);
    EXPECT_EQ(describe(walk(kBetweenAB), kNames), "L:-1 end");
    EXPECT_EQ(describe(walk(kBetweenAB), kNames), "end");
}

TEST_F(WalkTest, NullEntryIsRefusedInEveryState) {
    char reason[4];
    EXPECT_EQ(fscm_status_next_get(nullptr, reason, 4, A),
              SYSMGRCMI_ERR_NULL_ENTRY);
    three_records().write();
    write_file(kLocalStatusPath, "success\n");
    fscm_status_entry e{};
    ASSERT_EQ(next_step(e, kBetweenAB).result, 0u);
    EXPECT_EQ(fscm_status_next_get(nullptr, reason, 4, A),
              SYSMGRCMI_ERR_NULL_ENTRY);
}

TEST_F(WalkTest, LeftoverLogIsRemovedOnlyWhenAWalkLoads) {
    three_records().write();
    write_file(kLocalStatusPath, "success\n");
    write_file(kLeftoverLogPath, "old log\n");
    sim_calls_clear();
    fscm_status_entry e{};
    ASSERT_EQ(next_step(e, kBetweenAB).result, 0u);
    EXPECT_NE(access(kLeftoverLogPath, F_OK), 0);
    ASSERT_EQ(sim_file_call_count(), 2u);
    EXPECT_EQ(sim_file_call_at(0)->op, SIM_FILE_RM);
    EXPECT_STREQ(sim_file_call_at(0)->path, kLeftoverLogPath);
    EXPECT_EQ(sim_file_call_at(1)->op, SIM_FILE_FS_SYNC);
    EXPECT_STREQ(sim_file_call_at(1)->path, kLeftoverLogPath);

    // Tables loaded: a new walk leaves a log alone.
    write_file(kLeftoverLogPath, "new log\n");
    sim_calls_clear();
    e = {};
    ASSERT_EQ(next_step(e, kBetweenAB).result, 0u);
    EXPECT_EQ(access(kLeftoverLogPath, F_OK), 0);
    EXPECT_EQ(sim_file_call_count(), 0u);

    // No log: neither utility is called.
    fscm_status_clean();
    unlink(kLeftoverLogPath);
    sim_calls_clear();
    e = {};
    ASSERT_EQ(next_step(e, kBetweenAB).result, 0u);
    EXPECT_EQ(sim_file_call_count(), 0u);
}

TEST_F(WalkTest, LinkAtTheLeftoverLogIsRemovedNotItsTarget) {
    write_file("/tmp/precious", "keep me\n");
    ASSERT_EQ(symlink("/tmp/precious", kLeftoverLogPath), 0);
    write_file(kLocalStatusPath, "success\n");
    EXPECT_EQ(describe(walk(kBetweenAB), kNames), "L:-1 end");
    struct stat st;
    EXPECT_NE(lstat(kLeftoverLogPath, &st), 0) << "the link is removed";
    EXPECT_EQ(stat("/tmp/precious", &st), 0) << "its target stays";
    EXPECT_EQ(st.st_size, 8);

    // A dangling link is a leftover too.
    ASSERT_EQ(symlink("/tmp/nowhere", kLeftoverLogPath), 0);
    fscm_status_clean();
    walk(kBetweenAB);
    EXPECT_NE(lstat(kLeftoverLogPath, &st), 0);
}

// A record whose WWN equals the local one: the local entry first, then the
// record, each once.
TEST_F(WalkTest, RecordWithTheLocalWwnFollowsTheLocalEntry) {
    StatusFile f;
    f.records = {{.wwn = B}, {.wwn = kBetweenAB}, {.wwn = A}};
    f.write();
    write_file(kLocalStatusPath, "success\n");
    auto names = kNames;
    names[kBetweenAB] = "X";
    EXPECT_EQ(describe(walk(kBetweenAB), names), "A:0 L:0 X:1 B:2 end");
    EXPECT_EQ(describe(walk(kBetweenAB), names), "A:0 X:1 B:2 end");

    // The same when it is the first or the last record.
    fscm_status_clean();
    f.records = {{.wwn = kBetweenAB}};
    f.write();
    EXPECT_EQ(describe(walk(kBetweenAB), names), "L:-1 X:0 end");
}

// A cursor outside the sorted index ends the records without reading
// outside the table.
TEST_F(WalkTest, CursorOutsideTheSortedIndexEndsTheRecords) {
    const int32_t cursors[] = {INT32_MAX, INT32_MIN, -5, -2, 3, 1000};
    three_records().write();
    write_file(kLocalStatusPath, "success\n");
    for (int32_t cursor : cursors) {
        SCOPED_TRACE(cursor);
        // Local entry not yet handed out: it comes, after the last record.
        fscm_status_clean();
        fscm_status_entry e{};
        ASSERT_EQ(next_step(e, kAfterC).result, 0u);
        e.sort_tbl_index = cursor;
        Step s = next_step(e, kAfterC);
        ASSERT_EQ(s.result, 0u);
        EXPECT_EQ(e.is_local, 1u);
        EXPECT_EQ(e.sort_tbl_index, 2);
        EXPECT_EQ(next_step(e, kAfterC).result, SYSMGRCMI_ERR_NO_MORE_ENTRIES);

        // Already handed out: the walk is over and the entry untouched.
        e = {};
        ASSERT_EQ(next_step(e, kAfterC).result, 0u);
        e.sort_tbl_index = cursor;
        fscm_status_entry before = e;
        EXPECT_EQ(next_step(e, kAfterC).result, SYSMGRCMI_ERR_NO_MORE_ENTRIES);
        EXPECT_EQ(memcmp(&e, &before, sizeof e), 0);
    }
}

TEST_F(WalkTest, ReasonTextIsCutToTheBufferAndLengthZeroWritesNothing) {
    StatusFile f;
    f.records = {{.wwn = A}};
    f.strings_area = strings_table({"abcdefgh"});
    f.write();
    write_file(kLocalStatusPath, "success and more\n");

    fscm_status_entry e{};
    char buf[8];
    memset(buf, 'Z', sizeof buf);
    ASSERT_EQ(fscm_status_next_get(&e, buf, 5, kAfterC), 0u);
    EXPECT_EQ(std::string(buf, 8), std::string("abcd\0ZZZ", 8));
    memset(buf, 'Z', sizeof buf);
    ASSERT_EQ(fscm_status_next_get(&e, buf, 5, kAfterC), 0u);
    EXPECT_EQ(e.is_local, 1u);
    EXPECT_EQ(e.syserr, 0u) << "decided on the line, not the cut text";
    EXPECT_EQ(std::string(buf, 8), std::string("succ\0ZZZ", 8));

    fscm_status_clean();
    e = {};
    memset(buf, 'Z', sizeof buf);
    ASSERT_EQ(fscm_status_next_get(&e, buf, 0, kAfterC), 0u);
    ASSERT_EQ(fscm_status_next_get(&e, buf, 0, kAfterC), 0u);
    EXPECT_EQ(e.is_local, 1u);
    EXPECT_EQ(std::string(buf, 8), std::string(8, 'Z'));
    EXPECT_EQ(fscm_status_next_get(&e, nullptr, 0, kAfterC),
              SYSMGRCMI_ERR_NO_MORE_ENTRIES);
}

// A null reason buffer with a length is taken as no buffer: the whole walk
// goes on as with length 0 (a front end that wants no texts passes null).
TEST_F(WalkTest, NullReasonBufferWithALengthIsNoBuffer) {
    three_records().write();
    write_file(kLocalStatusPath, "success\n");
    fscm_status_entry e{};
    std::string order;
    uint32_t result;
    while ((result = fscm_status_next_get(&e, nullptr, 100, kBetweenAB)) == 0)
        order += e.is_local == 1 ? "L " : kNames.at(e.swwn) + " ";
    EXPECT_EQ(result, SYSMGRCMI_ERR_NO_MORE_ENTRIES);
    EXPECT_EQ(order, "A L B C ");
}

// Reason string i belongs to file position i, when the area holds it; an
// area that is empty, cut short or not a table gives empty reasons and no
// read outside the loaded bytes: a string whose NUL is not inside the area
// is no reason, and the others keep theirs.
TEST_F(WalkTest, ReasonsComeFromTheAreaOnlyWhereItHoldsThem) {
    auto table = strings_table({"first", "second", "third"});
    std::vector<uint8_t> lying = table;
    lying[8] = lying[12] = 0x7F;  // slots and count far beyond the block
    std::vector<uint8_t> garbage(64);
    for (size_t i = 0; i < garbage.size(); ++i)
        garbage[i] = static_cast<uint8_t>(i * 37 + 11);
    garbage[0] = 0x53, garbage[1] = 0x54, garbage[2] = 0x42, garbage[3] = 0x31;

    struct Case {
        const char *name;
        std::vector<uint8_t> area;
        std::vector<std::string> reasons;  // by file position
    } cases[] = {
        {"whole", table, {"first", "second", "third", ""}},
        {"empty", {}, {"", "", "", ""}},
        {"cut inside the third string",
         {table.begin(), table.end() - 3},
         {"first", "second", "", ""}},
        // Only the zero after the area would end the last string.
        {"the third string's NUL cut off",
         {table.begin(), table.end() - 1},
         {"first", "second", "", ""}},
        {"cut inside the offsets",
         {table.begin(), table.begin() + 20},
         {"", "", "", ""}},
        {"lying header", lying, {"", "", "", ""}},
        {"tag then garbage", garbage, {"", "", "", ""}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        fscm_status_clean();
        StatusFile f;
        f.records = {{.wwn = C}, {.wwn = B}, {.wwn = A}, {.wwn = kAfterC}};
        f.strings_area = c.area;
        f.write();
        auto steps = walk(kLast);
        ASSERT_EQ(steps.size(), 5u);  // no local file: the records, absent
        std::map<uint64_t, std::string> reason_of = {{C, c.reasons[0]},
                                                     {B, c.reasons[1]},
                                                     {A, c.reasons[2]},
                                                     {kAfterC, c.reasons[3]}};
        for (size_t i = 0; i < 4; ++i)
            EXPECT_EQ(steps[i].reason, reason_of.at(steps[i].entry.swwn));
    }
}

}  // namespace
