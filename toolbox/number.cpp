/*
 * Reads a whole string as a number or refuses it. parse_u64 does all the digit work, and the
 * 32-bit readings call it and then narrow its result by range. Each function writes out last, so a
 * refused text leaves the caller's value as it was.
 */
#include "toolbox/number.h"

namespace sysmgrcmi {

bool parse_u64(std::string_view text, uint64_t &out) {
    // A bare "0x" is too short to count as hex, so it is read as decimal and refused at the x.
    bool hex =
        text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X');
    std::string_view digits = hex ? text.substr(2) : text;
    if (digits.empty()) return false;
    const uint64_t base = hex ? 16 : 10;
    uint64_t v = 0;
    for (char c : digits) {
        uint64_t d;
        if (c >= '0' && c <= '9')
            d = static_cast<uint64_t>(c - '0');
        else if (hex && c >= 'a' && c <= 'f')
            d = static_cast<uint64_t>(c - 'a' + 10);
        else if (hex && c >= 'A' && c <= 'F')
            d = static_cast<uint64_t>(c - 'A' + 10);
        else
            return false;
        // Tested before multiplying, which would wrap: from 1844674407370955161 in decimal, a next
        // digit of 5 just fits and 6 is refused.
        if (v > (UINT64_MAX - d) / base) return false;
        v = v * base + d;
    }
    out = v;
    return true;
}

bool parse_u32(std::string_view text, uint32_t &out) {
    uint64_t v = 0;
    if (!parse_u64(text, v) || v > UINT32_MAX) return false;
    out = static_cast<uint32_t>(v);
    return true;
}

bool parse_i32(std::string_view text, int32_t &out) {
    bool negative = !text.empty() && text[0] == '-';
    uint64_t v = 0;
    if (!parse_u64(negative ? text.substr(1) : text, v)) return false;
    if (negative) {
        // The negative side reaches one further, to 2147483648, so INT32_MIN can be read.
        if (v > 0x80000000u) return false;
        out = static_cast<int32_t>(-static_cast<int64_t>(v));
    } else {
        if (v > INT32_MAX) return false;
        out = static_cast<int32_t>(v);
    }
    return true;
}

}  // namespace sysmgrcmi
