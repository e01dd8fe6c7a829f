// TIME as every command reads it (cores --since and --until, watch
// --since, cores prune --older-than): the forms systemd.time(7) gives for
// timestamps, and the front end's own.
//
//   @SECONDS                     seconds since the epoch (decimal, or 0x...)
//   now, today, yesterday, tomorrow, epoch   (midnight of that day: local)
//   +SPAN, -SPAN, SPAN ago, SPAN left        from now: 1h30min, 2 days,
//                                            90s, 1.5h (usec to years)
//   2026-11-05 10:00[:SS[.FRAC]]             local time (also YY-MM-DD, a
//   10:00[:SS]                               time alone is today's)
//   2026-11-05T06:30:00Z, 2026-11-05         UTC: the ISO forms without
//   2026-11-05T06:30[:SS]                    an offset, as swmgmt always
//                                            read them
//   ... UTC, ... Z, ... +01:00, +0100, +01   in that zone instead
//   Fri 2026-11-06 10:00                     a weekday, which must match
//
// Local time is TZ's (the C library's localtime_r and mktime, time_t
// 64-bit on every target); the rest is computed in 64-bit integers.
#pragma once

#include <cstdint>
#include <string_view>

namespace front_end {

// The seconds text names, counted from now_us (microseconds since the
// epoch) where it is relative to now; a fraction of a second is dropped.
// False for any other text, and for a time outside 1970-01-01T00:00:00Z to
// 2106-02-07T06:28:15Z (the times an archive's record holds).
bool parse_time(std::string_view text, int64_t now_us, uint32_t &seconds);

// The same, from the real-time clock's now.
bool parse_time(std::string_view text, uint32_t &seconds);

// How a message names the forms: "(like 2026-11-05T06:30:00Z, ...)".
extern const char kTimeForms[];

}  // namespace front_end
