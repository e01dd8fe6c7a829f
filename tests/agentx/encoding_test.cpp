// The subagent's encodings: DateAndTime of unsigned 32-bit seconds, the
// core table's index and its tie-breaks, the WWN's bytes and the IP address
// record as InetAddressType and InetAddress.

#include "plumbing/encoding.h"
#include "tables/tie_breaks.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "sysmgrcmi/platform/ip_address.h"

namespace {

using agentx::Oid;

std::string bytes(std::initializer_list<int> b) {
    std::string s;
    for (int x : b) s.push_back(static_cast<char>(x));
    return s;
}

TEST(DateAndTime, CivilDatesInUtc) {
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
        EXPECT_EQ(agentx::date_and_time(c.seconds),
                  bytes({c.year >> 8, c.year & 0xFF, c.month, c.day, c.hour,
                         c.minute, c.second, 0, '+', 0, 0}));
        // Read back as the notifier's syslog messages read a row's time.
        EXPECT_EQ(
            agentx::date_and_time_seconds(agentx::date_and_time(c.seconds)),
            c.seconds);
    }
}

TEST(CoreIndex, EveryNameTheLibraryHandsOut) {
    // Entity index, the name's length and bytes (any bytes, none
    // included), the pid's 32 bits, the tie-break.
    const struct {
        const char *what;
        uint32_t entity;
        std::string name;
        int32_t pid;
        uint32_t tie;
        Oid index;
    } cases[] = {
        {"plain",
         22,
         "port_mgr",
         3310,
         1,
         {22, 8, 'p', 'o', 'r', 't', '_', 'm', 'g', 'r', 3310, 1}},
        {"empty name", 22, "", 119, 1, {22, 0, 119, 1}},
        {"bytes outside ASCII",
         23,
         "bad\xff\xfe",
         5,
         2,
         {23, 5, 'b', 'a', 'd', 0xFF, 0xFE, 5, 2}},
        {"escape and space",
         26,
         "a\x1b b",
         7,
         1,
         {26, 4, 'a', 0x1B, ' ', 'b', 7, 1}},
        {"UTF-8",
         23,
         "zon\xc3\xa9",
         8,
         1,
         {23, 5, 'z', 'o', 'n', 0xC3, 0xA9, 8, 1}},
        {"negative pid", 22, "x", -2, 1, {22, 1, 'x', 0xFFFFFFFEu, 1}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        Oid index;
        agentx::append_core_index(c.entity, c.name,
                                  static_cast<uint32_t>(c.pid), c.tie, &index);
        EXPECT_EQ(index, c.index);
    }
    // The longest name the library hands out fits an OID of at most 128
    // sub-identifiers under the table's column.
    Oid longest;
    agentx::append_core_index(0xFFFFFFFFu, std::string(99, '\xff'), 0xFFFFFFFFu,
                              0xFFFFFFFFu, &longest);
    EXPECT_EQ(longest.size(), 103u);
    EXPECT_LE(13 + longest.size(), 128u);
}

TEST(TieBreaks, AnArchiveKeepsItsNumberWhileItLies) {
    using Archive = agentx::TieBreaks::Archive;
    auto named = [](const char *group, const char *name) {
        return Archive{group, {0, name}};
    };
    agentx::TieBreaks ties;
    // First seen together: numbered in the order of their names; an
    // archive alone of its group has 1.
    EXPECT_EQ(
        ties.assign({named("g", "b"), named("g", "a"), named("h", "c")}, true),
        (std::vector<uint32_t>{2, 1, 1}));
    // A newcomer takes the lowest free number; the others keep theirs.
    EXPECT_EQ(ties.assign({named("g", "b"), named("g", "a"), named("g", "0"),
                           named("h", "c")},
                          true),
              (std::vector<uint32_t>{2, 1, 3, 1}));
    // One goes: its number is free again, the rest keep theirs.
    EXPECT_EQ(
        ties.assign({named("g", "b"), named("g", "0"), named("h", "c")}, true),
        (std::vector<uint32_t>{2, 3, 1}));
    EXPECT_EQ(ties.assign({named("g", "b"), named("g", "0"), named("g", "z"),
                           named("h", "c")},
                          true),
              (std::vector<uint32_t>{2, 3, 1, 1}));
    // A reading cut short frees nothing: "b" and "0" still hold 2 and 3.
    EXPECT_EQ(ties.assign({named("g", "y")}, false),
              (std::vector<uint32_t>{4}));
    EXPECT_EQ(ties.assign({named("g", "0"), named("g", "b"), named("g", "y"),
                           named("g", "z")},
                          true),
              (std::vector<uint32_t>{3, 2, 4, 1}));
    // An archive without a name of its own comes after the named ones.
    EXPECT_EQ(
        ties.assign({Archive{"k", {1, "0000000001#0"}}, named("k", "~")}, true),
        (std::vector<uint32_t>{2, 1}));
}

TEST(Wwn, MostSignificantByteFirst) {
    EXPECT_EQ(agentx::wwn_octets(0x2000000DECA00030ull),
              bytes({0x20, 0x00, 0x00, 0x0D, 0xEC, 0xA0, 0x00, 0x30}));
}

TEST(InetAddress, FromTheIpAddressRecord) {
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
    std::vector<uint8_t> padded = record(IPADDR_FAMILY_V4, {10, 20, 0, 5});
    padded[1] = 1;
    EXPECT_EQ(agentx::inet_address(padded.data()).type, 0);
}

}  // namespace
