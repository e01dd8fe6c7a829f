// Integer parsing with the readings of a host whose long is 32 bits.
//
// The library runs on a 32-bit supervisor, where strtol, strtoul and atoi
// saturate at 32 bits; on a 64-bit host the same calls would give other
// values, and atoi of a digit string too long for an int is undefined.  All
// integer parsing of names and URIs goes through these two functions, which
// give the 32-bit results on every host.  Both read as strtol does: leading
// white space, an optional sign, an optional "0x" prefix in base 16 (base 0:
// "0x" hexadecimal, "0" octal, else decimal), and digits up to the first
// character that is not one.  They never read past the text's NUL and never
// allocate.
#pragma once

#include <cstdint>

namespace sysmgrcmi {

// strtol with a 32-bit long: clamped to [INT32_MIN, INT32_MAX].  Also the
// reading of atoi (base 10).
int32_t parse_long32(const char *text, int base);

// strtoul with a 32-bit long: UINT32_MAX when the digits' value exceeds it,
// else the value, negated modulo 2^32 after a '-'.
uint32_t parse_ulong32(const char *text, int base);

// A hexadecimal digit's value (either case), or -1.
inline int hex_digit_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

}  // namespace sysmgrcmi
