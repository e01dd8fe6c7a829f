#include "common/utc_time.h"

namespace front_end {

// H. Hinnant's algorithms.
int64_t days_from_civil(int64_t y, unsigned m, unsigned d) {
    // Years run from March, so that a leap day comes last: January and February count in the year
    // before.
    y -= m <= 2;
    const int64_t era = (y >= 0 ? y : y - 399) / 400;
    const auto yoe = static_cast<unsigned>(y - era * 400);
    const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    // 1970-01-01 has era 4, yoe 369 and doy 306, so doe is 135080: 584388 + 135080 - 719468 gives
    // 0.
    return era * 146097 + static_cast<int64_t>(doe) - 719468;
}

void civil_from_days(int64_t z, int64_t &y, unsigned &m, unsigned &d) {
    z += 719468;
    const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const auto doe = static_cast<unsigned>(z - era * 146097);
    // The last term keeps an era's final day, doe 146096, in yoe 399; without it the division
    // gives 400.
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    y = static_cast<int64_t>(yoe) + era * 400;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const unsigned mp = (5 * doy + 2) / 153;
    d = doy - (153 * mp + 2) / 5 + 1;
    m = mp < 10 ? mp + 3 : mp - 9;
    y += m <= 2;
}

std::string utc_text_of_file_time(int64_t seconds) {
    // Whole days toward minus infinity, so that a time before 1970 shows
    // its own day and time of day.
    int64_t days = seconds / 86400, r = seconds % 86400;
    if (r < 0) {
        r += 86400;
        --days;
    }
    int64_t y;
    unsigned m, d;
    civil_from_days(days, y, m, d);
    const auto rest = static_cast<unsigned>(r);
    // Years 0 to 9999 (all of 1970 to 2106): four digits.  Written by
    // hand, not by snprintf, as cores writes one for every archive.
    char text[] = "YYYY-MM-DDTHH:MM:SSZ";
    const auto put = [&text](size_t at, unsigned value, size_t width) {
        for (size_t k = width; k-- > 0; value /= 10)
            text[at + k] = static_cast<char>('0' + value % 10);
    };
    std::string year;
    if (y >= 0 && y <= 9999) {
        put(0, static_cast<unsigned>(y), 4);
    } else {
        // Beyond four digits: the year's own digits and its sign.
        const uint64_t magnitude =
            y < 0 ? 0 - static_cast<uint64_t>(y) : static_cast<uint64_t>(y);
        year = std::to_string(magnitude);
        if (year.size() < 4) year.insert(0, 4 - year.size(), '0');
        if (y < 0) year.insert(0, 1, '-');
    }
    put(5, m, 2);
    put(8, d, 2);
    put(11, rest / 3600, 2);
    put(14, rest / 60 % 60, 2);
    put(17, rest % 60, 2);
    if (year.empty()) return std::string(text, sizeof text - 1);
    return year + std::string(text + 4, sizeof text - 1 - 4);
}

std::string utc_text(uint32_t seconds) {
    return utc_text_of_file_time(seconds);
}

}  // namespace front_end
