// Archive times: the file status record's unsigned 32-bit seconds since
// 1970-01-01T00:00:00Z (to 2106), shown as UTC text (time_reading.h reads
// them).  Computed in 64-bit integers with the proleptic Gregorian
// calendar, never through time_t, so that a 32-bit host shows times after
// 2038 right.
#pragma once

#include <cstdint>
#include <string>

namespace front_end {

// 2026-11-05T06:30:00Z.
std::string utc_text(uint32_t seconds);

// Any file time, seconds before 1970 negative: 1969-12-31T00:00:00Z; a
// year outside 0 to 9999 takes as many digits as it needs and its sign
// (-0001, 10000).
std::string utc_text_of_file_time(int64_t seconds);

// Days since 1970-01-01 of a proleptic Gregorian date, and back (every
// date of a 64-bit time).
int64_t days_from_civil(int64_t y, unsigned m, unsigned d);
void civil_from_days(int64_t days, int64_t &y, unsigned &m, unsigned &d);

}  // namespace front_end
