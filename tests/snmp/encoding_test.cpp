// The subagent's encodings: DateAndTime of unsigned 32-bit seconds, the
// core table's index, the WWN's bytes and the IP address record as
// InetAddressType and InetAddress.

#include "encoding.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "sysmgrcmi/platform/ip_address.h"

namespace {

using agentx::CoreKey;
using agentx::Oid;

// Takes ints so that values above 0x7F, such as 0xEC, can be listed without a cast, and appends
// one at a time so that zero bytes stay in the string instead of ending it.
std::string bytes(std::initializer_list<int> b) {
    std::string s;
    for (int x : b) s.push_back(static_cast<char>(x));
    return s;
}

TEST(DateAndTime, CivilDatesInUtc) {
    // The last rows pin the edges of the range. 2147483648 is 2^31, which a signed 32-bit count
    // would turn negative. The two rows for 2100 lie 5097600 seconds apart, exactly 59 days or 31
    // + 28, so a February 29 wrongly given to that year would shift the second one.
    struct Case {
        uint32_t seconds;
        int year, month, day, hour, minute, second;
    } cases[] = {
        {0u, 1970, 1, 1, 0, 0, 0},
        {951782400u, 2000, 2, 29, 0, 0, 0},      // leap day of a century
        {1709251199u, 2024, 2, 29, 23, 59, 59},  // last second of a leap day
        {1797815364u, 2026, 12, 21, 1, 9, 24},
        {2147483648u, 2038, 1, 19, 3, 14, 8},  // past the signed range
        {4102444800u, 2100, 1, 1, 0, 0, 0},    // 2100 is no leap year
        {4107542400u, 2100, 3, 1, 0, 0, 0},
        {4294967295u, 2106, 2, 7, 6, 28, 15},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.seconds);
        // Eleven octets are compared. The year takes two, high byte first, so 2026 is 7 then 234.
        // The 0 after the seconds is the tenths, and '+', 0, 0 is a zero offset from UTC.
        EXPECT_EQ(agentx::date_and_time(c.seconds),
                  bytes({c.year >> 8, c.year & 0xFF, c.month, c.day, c.hour,
                         c.minute, c.second, 0, '+', 0, 0}));
    }
}

Oid core_index(std::initializer_list<oid> parts) {
    return Oid(parts);
}

TEST(CoreIndex, EncodesAndDecodesWellFormedKeys) {
    Oid index;
    // The name is preceded by its length and spread over one sub-id per byte, so "port_mgr" makes
    // 1 + 1 + 8 + 1 = 11 sub-ids.
    agentx::append_core_index(22, "port_mgr", 3, &index);
    EXPECT_EQ(index,
              core_index({22, 8, 'p', 'o', 'r', 't', '_', 'm', 'g', 'r', 3}));
    CoreKey key;
    ASSERT_TRUE(agentx::decode_core_index(index.data(), index.size(), &key));
    EXPECT_EQ(key.entity, 22u);
    EXPECT_EQ(key.name, "port_mgr");
    EXPECT_EQ(key.instance, 3u);

    // Upper bounds that must still decode: both numbers at the 32-bit maximum and 99 name bytes of
    // '~' (0x7E), the last code before the refused DEL.
    Oid longest;
    agentx::append_core_index(0xFFFFFFFFu, std::string(99, '~'), 0xFFFFFFFFu,
                              &longest);
    EXPECT_TRUE(
        agentx::decode_core_index(longest.data(), longest.size(), &key));
    EXPECT_EQ(key.name.size(), 99u);
}

TEST(CoreIndex, RejectsMalformedIndexes) {
    // In "length past the end" the length 3 takes the final 1 as a name byte and leaves no
    // instance. In "byte above 255" the low byte of 0x161 is 'a', so narrowing before the range
    // check would let it through.
    const struct {
        const char *what;
        Oid index;
    } cases[] = {
        {"empty", {}},
        {"entity alone", {22}},
        {"no instance", {22, 2, 'a', 'b'}},
        {"instance 0", {22, 2, 'a', 'b', 0}},
        {"instance above 32 bits", {22, 2, 'a', 'b', 0x100000000ull}},
        {"entity above 32 bits", {0x100000000ull, 2, 'a', 'b', 1}},
        {"name of 0 bytes", {22, 0, 1}},
        {"length past the end", {22, 3, 'a', 'b', 1}},
        {"a sub-id more", {22, 2, 'a', 'b', 1, 1}},
        {"byte above 255", {22, 2, 'a', 0x161, 1}},
        {"control byte", {22, 2, 'a', 0x01, 1}},
        {"space", {22, 2, 'a', ' ', 1}},
        {"DEL", {22, 2, 'a', 0x7F, 1}},
        {"NUL", {22, 2, 'a', 0, 1}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        CoreKey key;
        EXPECT_FALSE(
            agentx::decode_core_index(c.index.data(), c.index.size(), &key));
    }
    // Well formed except for its size: the length sub-id matches the 100 bytes that follow and the
    // instance is 1. With the 99 bytes accepted above, this fixes the limit.
    Oid name100 = {22, 100};
    name100.insert(name100.end(), 100, 'a');
    name100.push_back(1);
    CoreKey key;
    EXPECT_FALSE(
        agentx::decode_core_index(name100.data(), name100.size(), &key));
}

TEST(Wwn, MostSignificantByteFirst) {
    EXPECT_EQ(agentx::wwn_octets(0x2000000DECA00030ull),
              bytes({0x20, 0x00, 0x00, 0x0D, 0xEC, 0xA0, 0x00, 0x30}));
}

TEST(InetAddress, FromTheIpAddressRecord) {
    // Bytes not listed stay zero, which the accepted cases depend on. The list has to fit between
    // the address offset and the record's end.
    auto record = [](int family, std::initializer_list<int> rest) {
        std::vector<uint8_t> r(IPADDR_RECORD_SIZE, 0);
        r[IPADDR_FAMILY_OFFSET] = static_cast<uint8_t>(family);
        size_t i = IPADDR_ADDRESS_OFFSET;
        for (int b : rest) r[i++] = static_cast<uint8_t>(b);
        return r;
    };
    const std::string v6 =
        bytes({0xfd, 0, 0, 0x20, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x3c});
    const struct {
        const char *what;
        std::vector<uint8_t> record;
        int32_t type;
        std::string address;
    } cases[] = {
        {"ipv4", record(IPADDR_FAMILY_V4, {10, 20, 0, 5}), 1,
         bytes({10, 20, 0, 5})},
        {"ipv6",
         record(IPADDR_FAMILY_V6,
                {0xfd, 0, 0, 0x20, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x3c}),
         2, v6},
        {"none", record(IPADDR_FAMILY_NONE, {}), 0, ""},
        {"unknown family", record(5, {10, 20, 0, 5}), 0, ""},
        {"ipv4 with bytes after the address",
         record(IPADDR_FAMILY_V4, {10, 20, 0, 5, 0, 0, 0, 0, 0, 0, 1}), 0, ""},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        const agentx::InetAddress a = agentx::inet_address(c.record.data());
        EXPECT_EQ(a.type, c.type);
        EXPECT_EQ(a.bytes, c.address);
    }
    // Differs from the accepted ipv4 record only in byte 1, so that byte alone must turn the type
    // from 1 to 0.
    std::vector<uint8_t> padded = record(IPADDR_FAMILY_V4, {10, 20, 0, 5});
    padded[1] = 1;
    EXPECT_EQ(agentx::inet_address(padded.data()).type, 0);
}

}  // namespace
