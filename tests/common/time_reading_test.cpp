// TIME as every command reads it: the forms of systemd.time(7) and the
// front end's own, against a fixed now, in zones pinned by POSIX TZ rules
// (no zone database needed): a European and an American zone on the day
// Europe changes to summer time, when the American local date is still the
// day before.

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <string>

#include "common/time_reading.h"
#include "common/utc_time.h"

namespace {

// 2027-03-28T00:30:00.250Z: 01:30 CET, a day of 23 hours there; 20:30 EDT
// of the 27th in New York.
constexpr int64_t kNowSeconds = 1806193800;
constexpr int64_t kNow = kNowSeconds * 1000000 + 250000;

constexpr const char *kUtc = "UTC0";
constexpr const char *kBerlin = "CET-1CEST,M3.5.0,M10.5.0/3";
constexpr const char *kNewYork = "EST5EDT,M3.2.0,M11.1.0";

class TimeReading : public ::testing::Test {
protected:
    void SetUp() override {
        const char *tz = getenv("TZ");
        if (tz != nullptr) saved_ = tz;
        had_ = tz != nullptr;
    }
    void TearDown() override {
        if (had_)
            setenv("TZ", saved_.c_str(), 1);
        else
            unsetenv("TZ");
        tzset();
    }
    static void zone(const char *tz) {
        ASSERT_EQ(setenv("TZ", tz, 1), 0);
        tzset();
    }

private:
    std::string saved_;
    bool had_ = false;
};

TEST_F(TimeReading, ReadsEveryFormInItsZone) {
    struct Case {
        const char *tz;
        const char *text;
        int64_t seconds;
    };
    const Case cases[] = {
        // The forms swmgmt always read, UTC whatever TZ says.
        {kBerlin, "2026-11-05T06:30:00Z", 1793860200},
        {kBerlin, "2026-11-05T06:30:00", 1793860200},
        {kNewYork, "2027-01-01", 1798761600},
        {kBerlin, "@42", 42},
        {kBerlin, "@0x2a", 42},
        {kBerlin, "@4294967295", 4294967295},
        // Now, and the named days: local midnight, or the zone's.
        {kBerlin, "now", kNowSeconds},
        {kBerlin, "epoch", 0},
        {kBerlin, "today", 1806188400},
        {kBerlin, "yesterday", 1806102000},
        {kBerlin, "tomorrow", 1806271200},  // midnight CEST, 23 h later
        {kNewYork, "today", 1806120000},    // the 27th there
        {kNewYork, "yesterday", 1806033600},
        {kNewYork, "tomorrow", 1806206400},
        {kNewYork, "today UTC", 1806192000},
        {kUtc, "today", 1806192000},
        // Relative to now (its fraction of a second dropped last).
        {kBerlin, "-1h", kNowSeconds - 3600},
        {kBerlin, "1h ago", kNowSeconds - 3600},
        {kBerlin, "+3h30min", kNowSeconds + 12600},
        {kBerlin, "+3h 30min", kNowSeconds + 12600},
        {kBerlin, "-2d", kNowSeconds - 172800},
        {kBerlin, "2 days ago", kNowSeconds - 172800},
        {kBerlin, "+5min", kNowSeconds + 300},
        {kBerlin, "5min left", kNowSeconds + 300},
        {kBerlin, "-90", kNowSeconds - 90},
        {kBerlin, "-1.5h", kNowSeconds - 5400},
        {kBerlin, "-250ms", kNowSeconds},
        {kBerlin, "-251ms", kNowSeconds - 1},
        {kBerlin, "-1w", kNowSeconds - 604800},
        {kBerlin, "-1month", kNowSeconds - 2629800},
        {kBerlin, "-1y 2M", kNowSeconds - 31557600 - 2 * 2629800},
        {kBerlin, "-1000000usec", kNowSeconds - 1},
        // Local times, summer and winter, and a time alone (today's).
        {kBerlin, "2027-01-01 10:00", 1798794000},
        {kBerlin, "2027-07-01 10:00", 1814428800},
        {kNewYork, "2027-01-01 10:00", 1798815600},
        {kNewYork, "2027-07-01 10:00:00", 1814450400},
        {kBerlin, "2027-01-01  10:00:00.999", 1798794000},
        {kBerlin, "10:00", 1806220800},  // CEST, after the change
        {kNewYork, "10:00", 1806156000},
        {kBerlin, "27-01-01 10:00", 1798794000},
        {kBerlin, "Fri 2027-01-01 10:00", 1798794000},
        {kBerlin, "friday 2027-01-01 10:00", 1798794000},
        // A zone of its own: a word, or written onto the time.
        {kBerlin, "2027-01-01 10:00 UTC", 1798797600},
        {kNewYork, "2027-01-01 10:00:00 +0100", 1798794000},
        {kNewYork, "2027-01-01 10:00:00 +01:00", 1798794000},
        {kNewYork, "2027-01-01 10:00:00 +01", 1798794000},
        {kBerlin, "2026-11-05 10:00 -0530", 1793892600},
        {kBerlin, "2012-11-23T11:12+02:00", 1353661920},
        {kBerlin, "2027-01-01 10:00Z", 1798797600},
        {kBerlin, "2027-01-01 UTC", 1798761600},
        {kBerlin, "10:00 UTC", 1806228000},
        {kBerlin, "2106-02-07T06:28:15Z", 4294967295},
        {kBerlin, "1970-01-01T00:00:00Z", 0},
        {kBerlin, "70-01-02", 86400},
        {kBerlin, "2000-02-29", 951782400},
    };
    for (const Case &c : cases) {
        zone(c.tz);
        uint32_t t = 1;
        EXPECT_TRUE(front_end::parse_time(c.text, kNow, t))
            << c.text << " in " << c.tz;
        EXPECT_EQ(int64_t{t}, c.seconds) << c.text << " in " << c.tz;
    }
}

TEST_F(TimeReading, RefusesWhatNamesNoTimeOrOneOutsideTheRecords) {
    zone(kBerlin);
    for (const char *bad :
         {"", " ", "2026", "2026-13-01", "2026-02-29", "2100-02-29",
          "2026-11-05T24:00:00Z", "2026-11-05T06:60Z", "2026-11-05T06:30:60",
          "2026-11-5", "x2026-11-05", "2026-11-05x", "2026-11-05T",
          "2026-11-05 06", "2026-11-05 6:30", "2026-11-05 06:30:00.",
          // Outside 1970 to 2106.
          "1969-12-31", "69-01-01", "2106-02-07T06:28:16Z", "@-1",
          "@4294967296", "-100y", "+100y",
          // Spans that are not, or that would overflow.
          "1h", "-", "+", "-h", "-1x", "-1.h", "ago", " ago", "-1h ago",
          "-99999999999999999999s", "-9223372036854775807y",
          // Zones: unknown, twice, out of range, malformed.
          "2027-01-01 10:00 CET", "2027-01-01 10:00Z UTC",
          "2027-01-01 10:00 +24:00", "2027-01-01 10:00 +01:60",
          "2027-01-01 10:00 +1", "2027-01-01 10:00 +010", "UTC",
          "today UTC UTC", "Z",
          // Named days as systemd spells them only, and a weekday that
          // does not match its date, or has none.
          "Now", "TODAY", "Sat 2027-01-01 10:00", "Fri 10:00", "Fri",
          "Frei 2027-01-01", "2027-01-01 10:00 11:00"}) {
        uint32_t t = 7;
        EXPECT_FALSE(front_end::parse_time(bad, kNow, t)) << "'" << bad << "'";
        EXPECT_EQ(t, 7u) << bad;
    }
}

// Every time an archive's record holds reads back from the text cores
// shows for it.
TEST_F(TimeReading, ReadsBackEveryTimeCoresShows) {
    zone(kNewYork);
    for (uint64_t t = 0; t <= UINT32_MAX; t += 86400 - 1) {
        uint32_t back = 0;
        ASSERT_TRUE(front_end::parse_time(
            front_end::utc_text(static_cast<uint32_t>(t)), kNow, back))
            << t;
        ASSERT_EQ(back, t);
    }
}

// Without a now of its own it counts from the real-time clock.
TEST_F(TimeReading, CountsFromTheClock) {
    zone(kUtc);
    // Bracketed by the clock it reads, CLOCK_REALTIME (time() reads a
    // coarser one, which may lag it by a tick across a second's edge).
    struct timespec first {
    }, last{};
    ASSERT_EQ(clock_gettime(CLOCK_REALTIME, &first), 0);
    uint32_t before = 0, after = 0;
    ASSERT_TRUE(front_end::parse_time("-1h", before));
    ASSERT_TRUE(front_end::parse_time("now", after));
    ASSERT_EQ(clock_gettime(CLOCK_REALTIME, &last), 0);
    EXPECT_GE(int64_t{after}, int64_t{first.tv_sec});
    EXPECT_LE(int64_t{after}, int64_t{last.tv_sec});
    EXPECT_GE(int64_t{after} - int64_t{before}, 3600);
    EXPECT_LE(int64_t{after} - int64_t{before},
              3600 + int64_t{last.tv_sec} - int64_t{first.tv_sec});
}

}  // namespace
