// Archive times as swmgmt shows and reads them: the record's unsigned
// 32-bit seconds, to 2106, the same on 32-bit and 64-bit hosts.

#include "utc_time.h"

#include <gtest/gtest.h>

namespace {

// Checks utc_text and parse_utc as a pair: fixed second and text pairs are converted both ways,
// then a sweep over the whole 32-bit range goes through both calls. A second test feeds parse_utc
// its shorter input forms and texts it must refuse.
TEST(UtcTime, ShowsEveryUnsigned32BitTime) {
    struct Case {
        uint32_t seconds;
        const char *text;
    };
    // The pairs 2147483647 and 2147483648 straddle the signed 32-bit limit. 2100 is no leap year:
    // 4107542400 - 4102444800 is 59 days, 31 + 28.
    const Case cases[] = {
        {0, "1970-01-01T00:00:00Z"},
        {951782400, "2000-02-29T00:00:00Z"},
        {1797557025, "2026-12-18T01:23:45Z"},
        {2147483647, "2038-01-19T03:14:07Z"},
        {2147483648u, "2038-01-19T03:14:08Z"},
        {2208988800u, "2040-01-01T00:00:00Z"},
        {4102444800u, "2100-01-01T00:00:00Z"},
        {4107542400u, "2100-03-01T00:00:00Z"},
        {4294967295u, "2106-02-07T06:28:15Z"},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(swmgmt::utc_text(c.seconds), c.text) << c.seconds;
        uint32_t back = 0;
        ASSERT_TRUE(swmgmt::parse_utc(c.text, back)) << c.text;
        EXPECT_EQ(back, c.seconds) << c.text;
    }
    // Every day from 1970 to 2106 round-trips.
    for (uint64_t t = 0; t <= UINT32_MAX; t += 86400 - 1) {
        // A step one second short of a day lands on each date at a shifting time of day; the
        // 64-bit counter passes UINT32_MAX instead of wrapping.
        uint32_t back = 0;
        ASSERT_TRUE(swmgmt::parse_utc(
            swmgmt::utc_text(static_cast<uint32_t>(t)), back));
        ASSERT_EQ(back, t);
    }
}

// A file's own time, as cores prune shows it: before 1970 its own day and
// time of day (not one of 2106), and years of more than four digits whole.
TEST(UtcTime, ShowsEverySignedFileTime) {
    struct Case {
        int64_t seconds;
        const char *text;
    };
    const Case cases[] = {
        {-1, "1969-12-31T23:59:59Z"},
        {-86400, "1969-12-31T00:00:00Z"},
        {-86401, "1969-12-30T23:59:59Z"},
        {-2208988800, "1900-01-01T00:00:00Z"},
        {-62167219200, "0000-01-01T00:00:00Z"},
        {-62167219201, "-0001-12-31T23:59:59Z"},
        {0, "1970-01-01T00:00:00Z"},
        {4294967296, "2106-02-07T06:28:16Z"},
        {253402300799, "9999-12-31T23:59:59Z"},
        {253402300800, "10000-01-01T00:00:00Z"},
        {INT64_MAX, "292277026596-12-04T15:30:07Z"},
        {INT64_MIN, "-292277022657-01-27T08:29:52Z"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(swmgmt::utc_text_of_file_time(c.seconds), c.text)
            << c.seconds;
    // Where both can show a time, they show it alike.
    for (uint64_t t = 0; t <= UINT32_MAX; t += 86400 * 7 - 1)
        ASSERT_EQ(swmgmt::utc_text_of_file_time(static_cast<int64_t>(t)),
                  swmgmt::utc_text(static_cast<uint32_t>(t)));
}

TEST(UtcTime, ReadsTheDocumentedFormsOnly) {
    uint32_t t = 0;
    EXPECT_TRUE(swmgmt::parse_utc("2026-11-05", t));
    EXPECT_EQ(t, 1793836800u);
    EXPECT_TRUE(swmgmt::parse_utc("2026-11-05T06:30:00", t));
    EXPECT_EQ(t, 1793860200u);
    EXPECT_TRUE(swmgmt::parse_utc("@42", t));
    EXPECT_EQ(t, 42u);
    // 06:28:16 and @4294967296 are both one second past the largest time.
    for (const char *bad :
         {"", "2026", "2026-13-01", "2026-02-29", "2100-02-29", "1969-12-31",
          "2106-02-07T06:28:16Z", "2026-11-05T24:00:00Z", "2026-11-05 06:30:00",
          "@-1", "@4294967296", "2026-11-05T06:30Z", "x2026-11-05"})
        EXPECT_FALSE(swmgmt::parse_utc(bad, t)) << bad;
}

}  // namespace
