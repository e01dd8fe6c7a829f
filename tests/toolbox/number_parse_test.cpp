// The 32-bit readings of strtol, strtoul and atoi, the same on every build.

#include <gtest/gtest.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <random>
#include <string>

#include "toolbox/number_parse.h"

namespace {

using sysmgrcmi::parse_long32;
using sysmgrcmi::parse_ulong32;

struct Case {
    const char *text;
    int base;
    int32_t as_long;
    uint32_t as_ulong;
};

const Case kCases[] = {
    {"0x102_alpha", 16, 0x102, 0x102},
    {"102", 16, 0x102, 0x102},
    {"0X1a05", 16, 0x1A05, 0x1A05},
    {"0x", 16, 0, 0},
    {"0xg", 16, 0, 0},
    {"", 10, 0, 0},
    {"_", 16, 0, 0},
    {"  \t+42z", 10, 42, 42},
    {"-42", 10, -42, 0xFFFFFFD6u},
    {"-0x10", 16, -16, 0xFFFFFFF0u},
    {"2147483647", 10, INT32_MAX, 2147483647u},
    {"2147483648", 10, INT32_MAX, 2147483648u},
    {"-2147483648", 10, INT32_MIN, 2147483648u},
    {"-2147483649", 10, INT32_MIN, 2147483647u},
    {"4294967295", 10, INT32_MAX, UINT32_MAX},
    {"4294967296", 10, INT32_MAX, UINT32_MAX},
    {"-4294967296", 10, INT32_MIN, UINT32_MAX},
    {"0x7FFFFFFF", 16, INT32_MAX, 0x7FFFFFFFu},
    {"0xFFFFFFFF", 16, INT32_MAX, UINT32_MAX},
    {"0x1FFFFFFFF", 16, INT32_MAX, UINT32_MAX},
    {"0x123456789ABCDEF0123456789", 16, INT32_MAX, UINT32_MAX},
    {"99999999999999999999999999999", 10, INT32_MAX, UINT32_MAX},
    {"0x4D2", 0, 1234, 1234},
    {"012", 0, 10, 10},
    {"08", 0, 0, 0},
    {"0x", 0, 0, 0},
    {"1234.tar.gz", 0, 1234, 1234},
};

TEST(NumberParse, GivesThe32BitReadings) {
    for (const auto &c : kCases) {
        SCOPED_TRACE(std::string(c.text) + " base " + std::to_string(c.base));
        EXPECT_EQ(parse_long32(c.text, c.base), c.as_long);
        EXPECT_EQ(parse_ulong32(c.text, c.base), c.as_ulong);
    }
}

// Where long has 32 bits, the C library itself is the reference; this runs
// in the -m32 build.
TEST(NumberParse, MatchesTheCLibraryWhereLongHas32Bits) {
    if (sizeof(long) != 4) GTEST_SKIP() << "long has 64 bits on this build";
    std::mt19937 rng(7);
    const char alphabet[] = "0123456789abcdefxX+- _.";
    for (int i = 0; i < 20000; ++i) {
        std::string text;
        size_t length = rng() % 14;
        for (size_t k = 0; k < length; ++k)
            text += alphabet[rng() % (sizeof alphabet - 1)];
        for (int base : {0, 8, 10, 16}) {
            SCOPED_TRACE("\"" + text + "\" base " + std::to_string(base));
            ASSERT_EQ(parse_long32(text.c_str(), base),
                      strtol(text.c_str(), nullptr, base));
            ASSERT_EQ(parse_ulong32(text.c_str(), base),
                      strtoul(text.c_str(), nullptr, base));
        }
    }
    for (const auto &c : kCases) {
        EXPECT_EQ(parse_long32(c.text, c.base),
                  strtol(c.text, nullptr, c.base));
        EXPECT_EQ(parse_ulong32(c.text, c.base),
                  strtoul(c.text, nullptr, c.base));
    }
}

}  // namespace
