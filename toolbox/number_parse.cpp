/*
 * Both readings share scan, which splits the text into a sign and a 64-bit magnitude capped above
 * the 32-bit range. Each then applies its own limits to that pair, so the width of the host's long
 * never matters.
 */
#include "toolbox/number_parse.h"

namespace sysmgrcmi {
namespace {

// Anything above this is out of range for both readings.
constexpr uint64_t kSaturated = uint64_t{1} << 33;

struct Scanned {
    bool negative;
    uint64_t magnitude;  // saturated at kSaturated
};

bool is_space(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' ||
           c == '\r';
}

int digit_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'z') return c - 'a' + 10;
    if (c >= 'A' && c <= 'Z') return c - 'A' + 10;
    // Above the highest base, 36, so any other character, the NUL included, ends the digit loop.
    return 99;
}

bool has_hex_prefix(const char *p) {
    // Each test guards the next read, so a short text is not read past its NUL. In "0xg" no hex
    // digit follows, so only the 0 is read.
    return p[0] == '0' && (p[1] == 'x' || p[1] == 'X') &&
           digit_value(p[2]) < 16;
}

Scanned scan(const char *p, int base) {
    Scanned s{false, 0};
    if (base < 0 || base == 1 || base > 36) return s;
    while (is_space(*p)) ++p;
    if (*p == '+' || *p == '-') s.negative = *p++ == '-';
    if (base == 0) {
        if (has_hex_prefix(p)) {
            base = 16;
            p += 2;
        } else {
            // The leading 0 stays as an octal digit, so "0" still gives 0.
            base = p[0] == '0' ? 8 : 10;
        }
    } else if (base == 16 && has_hex_prefix(p)) {
        p += 2;
    }
    for (int d; (d = digit_value(*p)) < base; ++p) {
        s.magnitude = s.magnitude * static_cast<uint64_t>(base) +
                      static_cast<uint64_t>(d);
        // Capping at each digit keeps the next multiplication within 64 bits however long the text
        // is, and a capped value stays capped.
        if (s.magnitude > kSaturated) s.magnitude = kSaturated;
    }
    return s;
}

}  // namespace

int32_t parse_long32(const char *text, int base) {
    Scanned s = scan(text, base);
    if (s.negative) {
        // Exactly 2^31 also leaves here, because it does not fit the cast below.
        if (s.magnitude >= uint64_t{1} << 31) return INT32_MIN;
        return -static_cast<int32_t>(s.magnitude);
    }
    if (s.magnitude > INT32_MAX) return INT32_MAX;
    return static_cast<int32_t>(s.magnitude);
}

uint32_t parse_ulong32(const char *text, int base) {
    Scanned s = scan(text, base);
    // The range is tested before the sign: "-4294967296" gives UINT32_MAX, while "-1" wraps to
    // 4294967295.
    if (s.magnitude > UINT32_MAX) return UINT32_MAX;
    auto value = static_cast<uint32_t>(s.magnitude);
    return s.negative ? 0u - value : value;
}

}  // namespace sysmgrcmi
