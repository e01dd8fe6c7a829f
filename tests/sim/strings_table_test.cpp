// The simulated strings table service: what the library relies on, and
// that a malformed table followed by the guard is never read past it.

#include <cstring>
#include <memory>
#include <string>

#include "support/sim_fixture.h"
#include "sysmgrcmi/platform/strings_table.h"

namespace {

TEST(StringsTable, BuiltTableReadsBackInOrder) {
    auto t = strings_table({"alpha", "", "gamma delta"});
    EXPECT_EQ(sysmgr_strings_num_strings_get(t.data()), 3u);
    EXPECT_STREQ(sysmgr_strings_get(t.data(), 0), "alpha");
    EXPECT_STREQ(sysmgr_strings_get(t.data(), 1), "");
    EXPECT_STREQ(sysmgr_strings_get(t.data(), 2), "gamma delta");
}

TEST(StringsTable, InitPreparesAnEmptyTableAndAddRespectsItsRoom) {
    uint8_t block[64];
    ASSERT_EQ(sysmgr_strings_init(block, 3, sizeof block), 0u);
    EXPECT_EQ(sysmgr_strings_num_strings_get(block), 0u);
    EXPECT_EQ(sysmgr_strings_add(block, "one"), 0u);
    EXPECT_EQ(sysmgr_strings_add(block, "two"), 0u);
    EXPECT_EQ(sysmgr_strings_num_strings_get(block), 2u);
    EXPECT_STREQ(sysmgr_strings_get(block, 1), "two");
    // 16 + 12 + 8 + 8 used of 64: 20 bytes left, a 16-character string
    // needs 21.
    EXPECT_EQ(sysmgr_strings_add(block, std::string(16, 'x').c_str()),
              SIM_ERR_STRINGS_NO_ROOM);
    EXPECT_EQ(sysmgr_strings_add(block, std::string(15, 'x').c_str()), 0u);
    EXPECT_EQ(sysmgr_strings_add(block, "four"), SIM_ERR_STRINGS_NO_ROOM);
    EXPECT_EQ(sysmgr_strings_init(block, 20, sizeof block),
              SIM_ERR_STRINGS_NO_ROOM);
}

// Copies the first n bytes of a table into an exactly sized heap block
// followed by the guard, so that a read past the guard is a heap overflow
// under the sanitizer and valgrind.
std::unique_ptr<uint8_t[]> guarded(const std::vector<uint8_t> &bytes,
                                   size_t n) {
    auto block = std::make_unique<uint8_t[]>(n + SYSMGR_STRINGS_GUARD);
    memcpy(block.get(), bytes.data(), n);
    memset(block.get() + n, 0, SYSMGR_STRINGS_GUARD);
    return block;
}

TEST(StringsTable, CutShortTableCountsOnlyTheEntriesItHolds) {
    auto t = strings_table({"first reason", "second", "third reason text"});
    const uint32_t counts_by_length[] = {0, 1, 2, 3};
    // Header 16, offsets 12: entries start at 28.  Each cut falls inside an
    // entry's text (at 43, 54, 76), or at the table's end (78).
    const size_t cuts[] = {43, 54, 76, 78};
    for (size_t i = 0; i < 4; ++i) {
        auto b = guarded(t, cuts[i]);
        EXPECT_EQ(sysmgr_strings_num_strings_get(b.get()), counts_by_length[i])
            << "cut at " << cuts[i];
    }
    for (size_t n = 0; n < t.size(); ++n) {
        auto b = guarded(t, n);
        uint32_t count = sysmgr_strings_num_strings_get(b.get());
        for (uint32_t k = 0; k < count; ++k)
            EXPECT_LT(strlen(sysmgr_strings_get(b.get(), k)), t.size());
    }
}

TEST(StringsTable, LyingWordsNeverLeadPastTheGuard) {
    auto t = strings_table({"a", "b"});
    struct Lie {
        size_t offset;
        uint32_t value;
    };
    const Lie lies[] = {
        {12, 0xFFFFFFFF},  // count above slots
        {8, 0x7FFFFFFF},   // slots far beyond the block
        {16, 0x7FFFFFF0},  // offset of entry 0 far away
        {20, 0x00000010},  // entry 1 overlaps the header
        {0, 0x12345678},   // not a table
    };
    for (const auto &lie : lies) {
        auto copy = t;
        copy[lie.offset] = static_cast<uint8_t>(lie.value >> 24);
        copy[lie.offset + 1] = static_cast<uint8_t>(lie.value >> 16);
        copy[lie.offset + 2] = static_cast<uint8_t>(lie.value >> 8);
        copy[lie.offset + 3] = static_cast<uint8_t>(lie.value);
        auto b = guarded(copy, copy.size());
        EXPECT_LE(sysmgr_strings_num_strings_get(b.get()), 1u)
            << "word at " << lie.offset;
    }
    auto empty = guarded(t, 0);
    EXPECT_EQ(sysmgr_strings_num_strings_get(empty.get()), 0u);
    EXPECT_EQ(sysmgr_strings_num_strings_get(nullptr), 0u);
}

}  // namespace
