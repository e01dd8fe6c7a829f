// WWN order, the invalid WWN marker and the sorted index.

#include <algorithm>
#include <cstring>
#include <numeric>
#include <random>

#include "fscm/status_file_loader.h"
#include "fscm/status_state.h"
#include "fscm/wwn_order.h"
#include "support/fscm_fixture.h"

namespace {

using sysmgrcmi::fscm::build_status_failure_reason_tables;
using sysmgrcmi::fscm::iteration_state;
using sysmgrcmi::fscm::wwn_compare_func;
using sysmgrcmi::fscm::wwn_to_host;
using testing_support::kLocalStatusPath;
using testing_support::StatusFile;
using testing_support::StatusRecord;
using testing_support::write_file;

constexpr uint64_t kMarker = SYSMGRCMI_INVALID_WWN;

// The order as the numeric order of the byte-reversed values, written
// independently of the library's byte loop.
uint64_t byte_reversed(uint64_t v) {
    uint64_t r = 0;
    for (int i = 0; i < 8; ++i, v >>= 8) r = (r << 8) | (v & 0xFF);
    return r;
}

// The indexes of the WWNs in WWN order, equal ones in index order, by a
// stable sort.
std::vector<uint32_t> stable_reference(const std::vector<uint64_t> &wwns) {
    std::vector<uint32_t> reference(wwns.size());
    std::iota(reference.begin(), reference.end(), 0u);
    std::stable_sort(reference.begin(), reference.end(),
                     [&](uint32_t a, uint32_t b) {
                         return byte_reversed(wwns[a]) < byte_reversed(wwns[b]);
                     });
    return reference;
}

TEST(WwnOrder, ComparesFromTheLeastSignificantByte) {
    struct Case {
        uint64_t a, b;
        int expected;
    } cases[] = {
        {0x0123456789ABCDEF, 0x0123456789ABCDEF, 0},
        {0x0000000000000001, 0x0100000000000000, 1},
        {0x0100000000000000, 0x0000000000000001, -1},
        {0x1000000000000002, 0x2000000000000001, 1},
        {0x2000000000000001, 0x1000000000000002, -1},
        {0x00000000000000FF, 0xFFFFFFFFFFFFFF00, 1},  // bytes taken unsigned
        {0x8000000000000000, 0x7F00000000000000, 1},
        {0, kMarker, -1},
    };
    for (const auto &c : cases)
        EXPECT_EQ(wwn_compare_func(c.a, c.b), c.expected)
            << std::hex << c.a << " vs " << c.b;

    std::mt19937_64 rng(7);
    for (int i = 0; i < 20000; ++i) {
        uint64_t a = rng(), b = rng();
        if (i % 3 == 0) b = (a & 0xFFFFFFFF00FFFFFF) | (b & 0x0000000000FF0000);
        int expected = byte_reversed(a) < byte_reversed(b)   ? -1
                       : byte_reversed(a) > byte_reversed(b) ? 1
                                                             : 0;
        ASSERT_EQ(wwn_compare_func(a, b), expected) << a << " vs " << b;
    }
}

TEST(WwnOrder, FieldIsReadBigEndian) {
    const uint8_t field[8] = {0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08};
    EXPECT_EQ(wwn_to_host(field), 0x0102030405060708u);
}

class SortTest : public FscmTest {
protected:
    std::vector<uint32_t> sorted_index() const {
        const uint32_t *t = iteration_state.sorted_index_tbl;
        return {t, t + iteration_state.num_responses};
    }
};

TEST_F(SortTest, SortedIndexFollowsTheWwnOrderStably) {
    struct Case {
        const char *name;
        std::vector<uint64_t> wwns;  // in file order
        std::vector<uint32_t> sorted;
    } cases[] = {
        {"one record", {0x42}, {0}},
        {"field byte 7 decides first",
         {0x1000000000000002, 0x2000000000000001},
         {1, 0}},
        {"field byte 0 decides last",
         {0x0211223344556677, 0x0111223344556677},
         {1, 0}},
        {"equal WWNs keep file order", {0x77, 0x77, 0x77}, {0, 1, 2}},
        {"mixed",
         {0x0300000000000001, 0x01, 0x0200000000000001, 0x02, 0x01},
         {1, 4, 2, 0, 3}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        fscm_status_clean();
        StatusFile f;
        for (uint64_t w : c.wwns) f.records.push_back({.wwn = w});
        f.write();
        ASSERT_EQ(build_status_failure_reason_tables(), 0u);
        EXPECT_EQ(sorted_index(), c.sorted);
    }
}

// Records marked invalid (1) carry the marker whatever their WWN; other
// records keep theirs, a zero one too, which sorts at zero's place and goes
// out with the marker's value so that the walk goes on.
TEST_F(SortTest, MarkerTakesThePlaceOfInvalidWwns) {
    struct Case {
        uint64_t wwn;
        uint32_t invalid;
        uint64_t in_table;
    } cases[] = {
        {0, 1, kMarker},
        {0xAABBCCDD00112233, 1, kMarker},
        {0x0F26FFFFFFFFFFFF, 2, 0x0F26FFFFFFFFFFFF},
        {0, 2, 0},
        {0, 0, 0},
    };
    StatusFile f;
    for (const auto &c : cases)
        f.records.push_back({.wwn = c.wwn, .invalid = c.invalid});
    // Neighbours in WWN order around the marker: byte 0 decides below 0F27.
    f.records.push_back({.wwn = 0x1027000000000000});
    f.records.push_back({.wwn = 0x0E27000000000000});
    f.strings_area = strings_table({"0", "1", "2", "3", "4", "hi", "lo"});
    f.write();
    write_file(kLocalStatusPath, "success\n");

    ASSERT_EQ(build_status_failure_reason_tables(), 0u);
    const uint8_t marker_bytes[8] = {0x0F, 0x27, 0, 0, 0, 0, 0, 0};
    for (uint32_t i = 0; i < 5; ++i) {
        const uint8_t *field = iteration_state.status_tbl + i * 44;
        EXPECT_EQ(wwn_to_host(field), cases[i].in_table) << i;
        if (cases[i].in_table == kMarker) {
            EXPECT_EQ(memcmp(field, marker_bytes, 8), 0) << i;
        }
    }
    // The two zero WWNs (all bytes lowest), lo, the two markers in file
    // order, hi, then the kept WWN (whose low bytes are FF).
    EXPECT_EQ(sorted_index(), (std::vector<uint32_t>{3, 4, 6, 0, 1, 5, 2}));

    // Through the walk: every record once with its own invalid field, no
    // zero WWN handed out, and the local entry at the end.
    fscm_status_clean();
    auto steps = walk(0xFFFFFFFFFFFFFFFF);
    ASSERT_EQ(steps.size(), 9u);
    const std::vector<std::pair<std::string, uint32_t>> expected = {
        {"3", 2}, {"4", 0}, {"lo", 0}, {"0", 1}, {"1", 1}, {"hi", 0}, {"2", 2}};
    for (size_t k = 0; k < expected.size(); ++k) {
        EXPECT_EQ(steps[k].reason, expected[k].first) << k;
        EXPECT_EQ(steps[k].entry.invalid, expected[k].second) << k;
        EXPECT_NE(steps[k].entry.swwn, 0u) << k;
        if (k < 2) {
            EXPECT_EQ(steps[k].entry.swwn, kMarker) << k;
        }
        EXPECT_EQ(steps[k].entry.sort_tbl_index, static_cast<int32_t>(k));
    }
    EXPECT_EQ(steps[7].entry.is_local, 1u);
    EXPECT_EQ(steps[8].result, SYSMGRCMI_ERR_NO_MORE_ENTRIES);
}

// The in-place sort gives exactly the permutation of a stable sort on
// inputs full of equal WWNs.
TEST_F(SortTest, PermutationMatchesAStableReference) {
    std::mt19937_64 rng(20240611);
    for (int round = 0; round < 12; ++round) {
        SCOPED_TRACE(round);
        fscm_status_clean();
        const uint32_t n = 1 + static_cast<uint32_t>(rng() % 3000);
        const uint32_t pool_size = 1 + static_cast<uint32_t>(rng() % 40);
        std::vector<uint64_t> pool(pool_size);
        for (auto &w : pool) w = rng() & 0xFF0000FF000000FF;
        StatusFile f;
        std::vector<uint64_t> effective;
        for (uint32_t i = 0; i < n; ++i) {
            StatusRecord r{.wwn = pool[rng() % pool_size]};
            if (rng() % 10 == 0) r.wwn = 0;
            if (rng() % 10 == 0) r.invalid = 1;
            f.records.push_back(r);
            effective.push_back(r.invalid == 1 ? kMarker : r.wwn);
        }
        f.write();
        ASSERT_EQ(build_status_failure_reason_tables(), 0u);

        ASSERT_EQ(sorted_index(), stable_reference(effective));
    }
}

// The smallest bucketed sort (512 records, two buckets by the top bit of
// the low byte) with a bucket of exactly two records in reverse order: a
// bucket of two is sorted like any other.
TEST_F(SortTest, BucketOfTwoRecordsIsSorted) {
    StatusFile f;
    std::vector<uint64_t> effective;
    for (uint32_t i = 0; i < 510; ++i) {
        const uint64_t wwn = (uint64_t{0x20} << 56) | (uint64_t{i} << 8) |
                             (1 + i % 0x7E);  // low bytes 01 to 7E
        f.records.push_back(StatusRecord{.wwn = wwn});
        effective.push_back(wwn);
    }
    for (const uint64_t wwn : {0x20000000000000FFu, 0x2000000000000080u}) {
        f.records.push_back(StatusRecord{.wwn = wwn});
        effective.push_back(wwn);
    }
    f.write();
    ASSERT_EQ(build_status_failure_reason_tables(), 0u);
    const std::vector<uint32_t> index = sorted_index();
    ASSERT_EQ(index.size(), 512u);
    EXPECT_EQ(index[510], 511u);  // ...:80 before ...:ff
    EXPECT_EQ(index[511], 510u);
    EXPECT_EQ(index, stable_reference(effective));
}

// Enough records for the sort to deal them out to buckets by their first
// WWN bytes in WWN order before sorting each bucket: the permutation is
// still the stable one when WWNs repeat across the whole file, when every
// WWN falls in one bucket, and among marked and zero WWNs.
TEST_F(SortTest, LargeInputsKeepTheStablePermutation) {
    struct Case {
        const char *name;
        uint64_t mask;       // bits of a random WWN kept
        uint32_t pool_size;  // 0: every WWN drawn afresh
    } cases[] = {
        {"random WWNs", ~uint64_t{0}, 0},
        {"few WWNs, repeated everywhere", ~uint64_t{0}, 97},
        {"one bucket: the low two bytes equal", 0xFFFFFFFFFFFF0000, 0},
        {"buckets decided by the top bits of byte 1", 0x00000000000FE0FF, 0},
    };
    std::mt19937_64 rng(4242);
    constexpr uint32_t n = 140000;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        fscm_status_clean();
        std::vector<uint64_t> pool(c.pool_size);
        for (auto &w : pool) w = rng() & c.mask;
        StatusFile f;
        f.records.resize(n);
        std::vector<uint64_t> effective(n);
        for (uint32_t i = 0; i < n; ++i) {
            StatusRecord &r = f.records[i];
            r.wwn =
                c.pool_size != 0 ? pool[rng() % c.pool_size] : rng() & c.mask;
            if (rng() % 50 == 0) r.wwn = 0;
            if (rng() % 50 == 0) r.invalid = 1;
            effective[i] = r.invalid == 1 ? kMarker : r.wwn;
        }
        f.write();
        ASSERT_EQ(build_status_failure_reason_tables(), 0u);

        ASSERT_EQ(sorted_index(), stable_reference(effective));
    }
}

}  // namespace
