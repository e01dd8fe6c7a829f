// Archive times as swmgmt shows them: the record's unsigned 32-bit
// seconds, to 2106, the same on 32-bit and 64-bit hosts (read back in
// time_reading_test.cpp).

#include "common/utc_time.h"

#include <gtest/gtest.h>

namespace {

TEST(UtcTime, ShowsEveryUnsigned32BitTime) {
    struct Case {
        uint32_t seconds;
        const char *text;
    };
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
    for (const auto &c : cases)
        EXPECT_EQ(front_end::utc_text(c.seconds), c.text) << c.seconds;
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
        EXPECT_EQ(front_end::utc_text_of_file_time(c.seconds), c.text)
            << c.seconds;
    // Where both can show a time, they show it alike.
    for (uint64_t t = 0; t <= UINT32_MAX; t += 86400 * 7 - 1)
        ASSERT_EQ(front_end::utc_text_of_file_time(static_cast<int64_t>(t)),
                  front_end::utc_text(static_cast<uint32_t>(t)));
}

}  // namespace
