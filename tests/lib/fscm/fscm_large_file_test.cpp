// A million records with random WWNs load, sort and walk in well under the
// test's time-out, and the walk is a stable WWN order over all of them.

#include <cstring>
#include <random>

#include "support/fscm_fixture.h"

namespace {

using testing_support::kLocalStatusPath;
using testing_support::StatusFile;
using testing_support::StatusRecord;
using testing_support::write_file;

uint64_t byte_reversed(uint64_t v) {
    uint64_t r = 0;
    for (int i = 0; i < 8; ++i, v >>= 8) r = (r << 8) | (v & 0xFF);
    return r;
}

class LargeFileTest : public FscmTest {};

TEST_F(LargeFileTest, MillionRecordsWalkInStableWwnOrder) {
    constexpr uint32_t n = 1000000;
    std::mt19937_64 rng(99);
    StatusFile f;
    f.records.resize(n);
    for (uint32_t i = 0; i < n; ++i) {
        StatusRecord &r = f.records[i];
        // One WWN in eight repeats an earlier one.
        r.wwn = (i % 8 == 7) ? f.records[rng() % i].wwn : (rng() | 1);
        // The file position, to see which record each entry is.
        r.ip[4] = static_cast<uint8_t>(i >> 24);
        r.ip[5] = static_cast<uint8_t>(i >> 16);
        r.ip[6] = static_cast<uint8_t>(i >> 8);
        r.ip[7] = static_cast<uint8_t>(i);
    }
    f.strings_area = strings_table({"first", "second"});
    f.write();
    write_file(kLocalStatusPath, "success\n");
    const uint64_t local = 0x8000000000000000;  // orders near the middle

    fscm_status_entry e{};
    char reason[16];
    std::vector<bool> seen(n);
    uint32_t records = 0, locals = 0;
    uint64_t previous_key = 0;
    uint32_t previous_position = 0;
    uint32_t result;
    while ((result = fscm_status_next_get(&e, reason, sizeof reason, local)) ==
           0) {
        if (e.is_local == 1) {
            ++locals;
            continue;
        }
        uint32_t position = (uint32_t{e.ip_addr[4]} << 24) |
                            (uint32_t{e.ip_addr[5]} << 16) |
                            (uint32_t{e.ip_addr[6]} << 8) | e.ip_addr[7];
        ASSERT_LT(position, n);
        ASSERT_FALSE(seen[position]) << "record " << position << " twice";
        seen[position] = true;
        ASSERT_EQ(e.swwn, f.records[position].wwn);
        const uint64_t key = byte_reversed(e.swwn);
        if (records > 0) {
            ASSERT_GE(key, previous_key) << "out of order at " << records;
            if (key == previous_key) {
                ASSERT_GT(position, previous_position) << "not stable";
            }
        }
        ASSERT_EQ(e.sort_tbl_index, static_cast<int32_t>(records));
        previous_key = key;
        previous_position = position;
        ++records;
    }
    EXPECT_EQ(result, SYSMGRCMI_ERR_NO_MORE_ENTRIES);
    EXPECT_EQ(records, n);
    EXPECT_EQ(locals, 1u);
}

// 2^20 + 1 records: more than the sort's largest count of buckets covers at
// its usual bucket size, so it deals them out to its largest count of
// buckets; the walk is still the stable WWN order.
TEST_F(LargeFileTest, RecordsPastTheBucketCapWalkInStableWwnOrder) {
    constexpr uint32_t n = (uint32_t{1} << 20) + 1;
    std::mt19937_64 rng(2106);
    StatusFile f;
    f.records.resize(n);
    for (uint32_t i = 0; i < n; ++i) {
        StatusRecord &r = f.records[i];
        r.wwn = rng() | 1;
        r.ip[4] = static_cast<uint8_t>(i >> 24);
        r.ip[5] = static_cast<uint8_t>(i >> 16);
        r.ip[6] = static_cast<uint8_t>(i >> 8);
        r.ip[7] = static_cast<uint8_t>(i);
    }
    f.write();
    write_file(kLocalStatusPath, "success\n");

    fscm_status_entry e{};
    char reason[16];
    uint32_t records = 0;
    uint64_t previous = 0;
    uint32_t result;
    while ((result = fscm_status_next_get(&e, reason, sizeof reason, 0)) == 0) {
        if (e.is_local == 1) continue;
        const uint64_t key = byte_reversed(e.swwn);
        ASSERT_TRUE(records == 0 || key > previous) << records;
        previous = key;
        ++records;
    }
    EXPECT_EQ(result, SYSMGRCMI_ERR_NO_MORE_ENTRIES);
    EXPECT_EQ(records, n);
    fscm_status_clean();
}

}  // namespace
