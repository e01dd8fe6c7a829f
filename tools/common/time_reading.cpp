// The grammar of time_reading.h: the words of the text (runs of blanks
// count as one), read from the left.  Calendar arithmetic is utc_time's;
// only local times go through the C library, whose mktime knows TZ's rules
// (no well-kept library reads systemd's grammar: libsystemd does not
// export its parser, and strptime(3) has no relative forms).

#include "common/time_reading.h"

#include <strings.h>
#include <time.h>

#include <optional>
#include <string>
#include <vector>

#include "common/utc_time.h"
#include "toolbox/number.h"

namespace front_end {

const char kTimeForms[] =
    "(like 2026-11-05T06:30:00Z, 2026-11-05 10:00, yesterday, -1h, "
    "2h ago or @SECONDS)";

namespace {

constexpr int64_t kSecond = 1000000;
constexpr int64_t kDay = 86400;
// Beyond any time to 2106 from any now: a longer span is refused before
// its arithmetic could overflow.
constexpr int64_t kLongestSpan = int64_t{1} << 60;

// systemd's units; a month is 30.44 days and a year 365.25, as there.
struct Unit {
    const char *name;
    int64_t us;
};
constexpr Unit kUnits[] = {
    {"usec", 1},
    {"us", 1},
    {"\xc2\xb5s", 1},  // µs, micro sign
    {"\xce\xbcs", 1},  // μs, Greek mu
    {"msec", 1000},
    {"ms", 1000},
    {"seconds", kSecond},
    {"second", kSecond},
    {"sec", kSecond},
    {"s", kSecond},
    {"minutes", 60 * kSecond},
    {"minute", 60 * kSecond},
    {"min", 60 * kSecond},
    {"m", 60 * kSecond},
    {"hours", 3600 * kSecond},
    {"hour", 3600 * kSecond},
    {"hr", 3600 * kSecond},
    {"h", 3600 * kSecond},
    {"days", kDay *kSecond},
    {"day", kDay *kSecond},
    {"d", kDay *kSecond},
    {"weeks", 7 * kDay *kSecond},
    {"week", 7 * kDay *kSecond},
    {"w", 7 * kDay *kSecond},
    {"months", 2629800 * kSecond},
    {"month", 2629800 * kSecond},
    {"M", 2629800 * kSecond},
    {"years", 31557600 * kSecond},
    {"year", 31557600 * kSecond},
    {"y", 31557600 * kSecond},
};

bool is_digit(char c) {
    return c >= '0' && c <= '9';
}

bool is_blank(char c) {
    return c == ' ' || c == '\t';
}

// Exactly n digits at text[at], as a number.
bool digits(std::string_view text, size_t at, size_t n, unsigned &out) {
    if (at + n > text.size()) return false;
    out = 0;
    for (size_t i = at; i < at + n; ++i) {
        if (!is_digit(text[i])) return false;
        out = out * 10 + static_cast<unsigned>(text[i] - '0');
    }
    return true;
}

// A span: numbers (a fraction allowed), each with a unit or alone
// (seconds), blanks between them or not: 1h30min, 2 days 3h, 1.5s.
bool parse_span(std::string_view text, int64_t &us) {
    us = 0;
    size_t at = 0;
    bool any = false;
    while (true) {
        while (at < text.size() && is_blank(text[at])) ++at;
        if (at == text.size()) return any;
        if (!is_digit(text[at])) return false;
        int64_t whole = 0;
        for (; at < text.size() && is_digit(text[at]); ++at) {
            if (whole > kLongestSpan / 10) return false;
            whole = whole * 10 + (text[at] - '0');
        }
        std::string_view fraction;
        if (at < text.size() && text[at] == '.') {
            const size_t from = ++at;
            while (at < text.size() && is_digit(text[at])) ++at;
            fraction = text.substr(from, at - from);
            if (fraction.empty()) return false;
        }
        while (at < text.size() && is_blank(text[at])) ++at;
        const size_t unit_from = at;
        while (at < text.size() && !is_digit(text[at]) && !is_blank(text[at]) &&
               text[at] != '.')
            ++at;
        const std::string_view unit_name =
            text.substr(unit_from, at - unit_from);
        int64_t unit = kSecond;
        if (!unit_name.empty()) {
            const Unit *found = nullptr;
            for (const Unit &u : kUnits)
                if (unit_name == u.name) found = &u;
            if (found == nullptr) return false;
            unit = found->us;
        }
        if (whole > (kLongestSpan - us) / unit) return false;
        us += whole * unit;
        // Each digit of the fraction its share of the unit: microseconds
        // are the finest this keeps.
        int64_t share = unit;
        for (char c : fraction) {
            share /= 10;
            us += (c - '0') * share;
        }
        if (us > kLongestSpan) return false;
        any = true;
    }
}

// An offset from UTC in seconds: +HH, +HHMM, +HH:MM (or -).
bool parse_offset(std::string_view text, int64_t &offset) {
    if (text.size() < 3 || (text[0] != '+' && text[0] != '-')) return false;
    unsigned h = 0, m = 0;
    if (!digits(text, 1, 2, h)) return false;
    if (text.size() == 5 && !digits(text, 3, 2, m)) return false;
    if (text.size() == 6 && (text[3] != ':' || !digits(text, 4, 2, m)))
        return false;
    if (text.size() == 4 || text.size() > 6 || h > 23 || m > 59) return false;
    offset =
        (text[0] == '-' ? -1 : 1) * static_cast<int64_t>(h * 3600 + m * 60);
    return true;
}

// A zone as a word of its own, or after a time: UTC, Z or an offset.
bool parse_zone(std::string_view text, int64_t &offset) {
    if (text == "UTC" || text == "Z") {
        offset = 0;
        return true;
    }
    return parse_offset(text, offset);
}

// YYYY-MM-DD, or YY-MM-DD (69 to 99 the 1900s, 00 to 68 the 2000s).
bool parse_date(std::string_view text, int64_t &y, unsigned &m, unsigned &d) {
    unsigned year = 0;
    size_t at = 0;
    if (text.size() == 10 && digits(text, 0, 4, year)) {
        at = 4;
    } else if (text.size() == 8 && digits(text, 0, 2, year)) {
        year += year >= 69 ? 1900 : 2000;
        at = 2;
    } else {
        return false;
    }
    if (text[at] != '-' || !digits(text, at + 1, 2, m) || text[at + 3] != '-' ||
        !digits(text, at + 4, 2, d))
        return false;
    static const unsigned kDays[] = {31, 29, 31, 30, 31, 30,
                                     31, 31, 30, 31, 30, 31};
    const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    if (m < 1 || m > 12 || d < 1 || d > kDays[m - 1] ||
        (m == 2 && d == 29 && !leap))
        return false;
    y = year;
    return true;
}

// HH:MM[:SS[.FRACTION]], and what follows it (a zone written onto it).
bool parse_clock(std::string_view text, unsigned &h, unsigned &mi, unsigned &s,
                 std::string_view &rest) {
    s = 0;
    if (!digits(text, 0, 2, h) || text.size() < 5 || text[2] != ':' ||
        !digits(text, 3, 2, mi))
        return false;
    size_t at = 5;
    if (at < text.size() && text[at] == ':') {
        if (!digits(text, at + 1, 2, s)) return false;
        at += 3;
        if (at < text.size() && text[at] == '.') {
            const size_t from = ++at;
            while (at < text.size() && is_digit(text[at])) ++at;
            if (at == from) return false;
        }
    }
    if (h > 23 || mi > 59 || s > 59) return false;
    rest = text.substr(at);
    return true;
}

// 0 for Sunday to 6 for Saturday, or -1.
int weekday_of_name(std::string_view word) {
    static const char *const kNames[] = {"sunday",    "monday",   "tuesday",
                                         "wednesday", "thursday", "friday",
                                         "saturday"};
    const std::string w(word);
    for (int i = 0; i < 7; ++i) {
        const std::string full = kNames[i];
        if (strcasecmp(w.c_str(), full.c_str()) == 0 ||
            strcasecmp(w.c_str(), full.substr(0, 3).c_str()) == 0)
            return i;
    }
    return -1;
}

int64_t floor_div(int64_t a, int64_t b) {
    return a / b - (a % b != 0 && (a < 0) != (b < 0) ? 1 : 0);
}

// 0 for Sunday to 6 for Saturday (1970-01-01 was a Thursday).
int weekday_of_days(int64_t days) {
    return static_cast<int>(days + 4 - floor_div(days + 4, 7) * 7);
}

// A local date and time, through TZ's rules (a time a change of summer
// time skips or repeats as mktime takes it).
std::optional<int64_t> local_time(int64_t y, unsigned m, unsigned d, unsigned h,
                                  unsigned mi, unsigned s) {
    struct tm tm {};
    tm.tm_year = static_cast<int>(y - 1900);
    tm.tm_mon = static_cast<int>(m) - 1;
    tm.tm_mday = static_cast<int>(d);
    tm.tm_hour = static_cast<int>(h);
    tm.tm_min = static_cast<int>(mi);
    tm.tm_sec = static_cast<int>(s);
    tm.tm_isdst = -1;
    const time_t t = mktime(&tm);
    if (t == static_cast<time_t>(-1)) return std::nullopt;
    return static_cast<int64_t>(t);
}

// Now's calendar date, locally or at a fixed offset from UTC.
bool date_of_now(int64_t now_s, const std::optional<int64_t> &zone, int64_t &y,
                 unsigned &m, unsigned &d) {
    if (zone) {
        civil_from_days(floor_div(now_s + *zone, kDay), y, m, d);
        return true;
    }
    const auto t = static_cast<time_t>(now_s);
    struct tm tm {};
    if (localtime_r(&t, &tm) == nullptr) return false;
    y = int64_t{tm.tm_year} + 1900;
    m = static_cast<unsigned>(tm.tm_mon + 1);
    d = static_cast<unsigned>(tm.tm_mday);
    return true;
}

bool in_range(int64_t t, uint32_t &seconds) {
    if (t < 0 || t > static_cast<int64_t>(UINT32_MAX)) return false;
    seconds = static_cast<uint32_t>(t);
    return true;
}

// A date and time in a zone (an offset from UTC), or local when there is
// none.
std::optional<int64_t> time_of(int64_t y, unsigned m, unsigned d, unsigned h,
                               unsigned mi, unsigned s,
                               const std::optional<int64_t> &zone) {
    if (!zone) return local_time(y, m, d, h, mi, s);
    return days_from_civil(y, m, d) * kDay + h * 3600 + mi * 60 + s - *zone;
}

std::vector<std::string_view> words_of(std::string_view text) {
    std::vector<std::string_view> words;
    size_t at = 0;
    while (at < text.size()) {
        while (at < text.size() && is_blank(text[at])) ++at;
        const size_t from = at;
        while (at < text.size() && !is_blank(text[at])) ++at;
        if (at > from) words.push_back(text.substr(from, at - from));
    }
    return words;
}

bool ends_with(std::string_view text, std::string_view tail) {
    return text.size() >= tail.size() &&
           text.substr(text.size() - tail.size()) == tail;
}

}  // namespace

bool parse_time(std::string_view text, int64_t now_us, uint32_t &seconds) {
    if (!text.empty() && text[0] == '@')
        return sysmgrcmi::parse_u32(text.substr(1), seconds);
    const int64_t now_s = floor_div(now_us, kSecond);
    int64_t span = 0;
    if (!text.empty() && (text[0] == '+' || text[0] == '-')) {
        if (!parse_span(text.substr(1), span)) return false;
        return in_range(
            floor_div(text[0] == '+' ? now_us + span : now_us - span, kSecond),
            seconds);
    }
    for (const auto &[tail, sign] :
         {std::pair<std::string_view, int>{" ago", -1}, {" left", 1}})
        if (ends_with(text, tail)) {
            if (!parse_span(text.substr(0, text.size() - tail.size()), span))
                return false;
            return in_range(floor_div(now_us + sign * span, kSecond), seconds);
        }

    std::vector<std::string_view> words = words_of(text);
    if (words.empty()) return false;
    // A zone as the last word, written once.
    std::optional<int64_t> zone;
    if (int64_t offset = 0;
        words.size() > 1 && parse_zone(words.back(), offset)) {
        zone = offset;
        words.pop_back();
    }

    // The named days.
    if (words.size() == 1) {
        static const std::pair<std::string_view, int> kDays[] = {
            {"today", 0}, {"yesterday", -1}, {"tomorrow", 1}};
        if (words[0] == "now") return in_range(now_s, seconds);
        if (words[0] == "epoch") return in_range(0, seconds);
        for (const auto &[name, delta] : kDays) {
            if (words[0] != name) continue;
            int64_t y;
            unsigned m, d;
            if (!date_of_now(now_s, zone, y, m, d)) return false;
            // The day's date, then its midnight: a day of 23 or 25 hours
            // (a change of summer time) is still one day.
            civil_from_days(days_from_civil(y, m, d) + delta, y, m, d);
            const std::optional<int64_t> t = time_of(y, m, d, 0, 0, 0, zone);
            return t && in_range(*t, seconds);
        }
    }

    // [WEEKDAY] DATE[ CLOCK|TCLOCK][ZONE], or CLOCK[ZONE]: today at that
    // time.
    int weekday = -1;
    if (words.size() > 1 && !words[0].empty() && !is_digit(words[0][0])) {
        weekday = weekday_of_name(words[0]);
        if (weekday < 0) return false;
        words.erase(words.begin());
    }
    if (words.size() > 2) return false;
    int64_t y = 0;
    unsigned m = 0, d = 0, h = 0, mi = 0, s = 0;
    std::string_view clock, after_clock;
    bool iso = false, have_date = false, have_clock = true;
    const std::string_view first = words[0];
    if (const size_t t = first.find('T'); t != std::string_view::npos) {
        // 2026-11-05T06:30:00[Z|+01:00]: UTC unless it says otherwise.
        if (words.size() != 1 || !parse_date(first.substr(0, t), y, m, d))
            return false;
        have_date = iso = true;
        clock = first.substr(t + 1);
    } else if (parse_date(first, y, m, d)) {
        have_date = true;
        if (words.size() == 2)
            clock = words[1];
        else
            iso = true, have_clock = false;  // midnight UTC, as always
    } else if (words.size() == 1 && weekday < 0) {
        clock = first;
    } else {
        return false;
    }
    if (have_clock) {
        if (!parse_clock(clock, h, mi, s, after_clock)) return false;
        if (!after_clock.empty()) {
            int64_t offset = 0;
            if (zone || !parse_zone(after_clock, offset)) return false;
            zone = offset;
        }
    }
    if (!zone && iso) zone = 0;
    if (!have_date && !date_of_now(now_s, zone, y, m, d)) return false;
    if (weekday >= 0 && weekday_of_days(days_from_civil(y, m, d)) != weekday)
        return false;
    const std::optional<int64_t> t = time_of(y, m, d, h, mi, s, zone);
    return t && in_range(*t, seconds);
}

bool parse_time(std::string_view text, uint32_t &seconds) {
    struct timespec now {};
    (void)clock_gettime(CLOCK_REALTIME, &now);
    return parse_time(text,
                      static_cast<int64_t>(now.tv_sec) * kSecond +
                          static_cast<int64_t>(now.tv_nsec) / 1000,
                      seconds);
}

}  // namespace front_end
