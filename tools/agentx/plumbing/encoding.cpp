/*
 * Converts plain values and platform records into the octets and sub-identifiers that SNMP
 * carries, and one of them, the timestamp, back again. The functions share no state and depend
 * only on their arguments. The two date functions are inverses and must be changed together: both
 * count years from 1 March, so that a leap day falls at the end of its year.
 */
#include "plumbing/encoding.h"

#include "sysmgrcmi/platform/byte_order.h"
#include "sysmgrcmi/platform/ip_address.h"

namespace agentx {

void append_core_index(uint32_t entity, const std::string &name, uint32_t pid,
                       uint32_t tie_break, Oid *index) {
    index->push_back(entity);
    // The length comes first because the name varies: without it a reader could not tell where the
    // name ends and the pid begins. "ab" with pid 7 gives 2, 97, 98, 7.
    index->push_back(name.size());
    // The loop variable is unsigned so that a byte of 0x80 or more stays within 128 to 255 and is
    // not sign-extended into a huge sub-identifier.
    for (unsigned char c : name) index->push_back(c);
    index->push_back(pid);
    index->push_back(tie_break);
}

std::string date_and_time(uint32_t seconds) {
    // Days to a civil date (proleptic Gregorian), in unsigned arithmetic.
    const uint32_t days = seconds / 86400u, rest = seconds % 86400u;
    // Moves day 0 from 1970-01-01 to 0000-03-01, where the 400-year eras of 146097 days begin. For
    // 2000-02-29, days is 11016 and z 730484, giving era 4, doe 146096, yoe 399 and doy 365; then
    // mp 11, day 29, month 2 and year 2000.
    const uint32_t z = days + 719468u;
    const uint32_t era = z / 146097u;
    const uint32_t doe = z - era * 146097u;
    const uint32_t yoe =
        (doe - doe / 1460u + doe / 36524u - doe / 146096u) / 365u;
    const uint32_t doy = doe - (365u * yoe + yoe / 4u - yoe / 100u);
    const uint32_t mp = (5u * doy + 2u) / 153u;
    const uint32_t day = doy - (153u * mp + 2u) / 5u + 1u;
    const uint32_t month = mp < 10u ? mp + 3u : mp - 9u;
    const uint32_t year = yoe + era * 400u + (month <= 2u ? 1u : 0u);
    std::string out(11, '\0');
    out[0] = static_cast<char>(year >> 8);
    out[1] = static_cast<char>(year & 0xFF);
    out[2] = static_cast<char>(month);
    out[3] = static_cast<char>(day);
    out[4] = static_cast<char>(rest / 3600u);
    out[5] = static_cast<char>(rest / 60u % 60u);
    out[6] = static_cast<char>(rest % 60u);
    out[7] = 0;    // deci-seconds
    out[8] = '+';  // UTC
    out[9] = 0;
    out[10] = 0;
    return out;
}

uint32_t date_and_time_seconds(const std::string &octets) {
    if (octets.size() < 7) return 0;
    auto byte = [&](size_t i) {
        return static_cast<uint32_t>(static_cast<unsigned char>(octets[i]));
    };
    // Days from a civil date (proleptic Gregorian), the inverse of the
    // above, for the years 1970 to 2106 that it writes.
    const uint32_t month = byte(2), day = byte(3);
    // January and February belong to the year before, as in the function above: 2000-02-29 becomes
    // year 1999, yoe 399, doy 365, and so day 11016 again.
    const uint32_t year = (byte(0) << 8 | byte(1)) - (month <= 2u ? 1u : 0u);
    const uint32_t era = year / 400u, yoe = year - era * 400u;
    const uint32_t doy =
        (153u * (month > 2u ? month - 3u : month + 9u) + 2u) / 5u + day - 1u;
    const uint32_t doe = yoe * 365u + yoe / 4u - yoe / 100u + doy;
    const uint32_t days = era * 146097u + doe - 719468u;
    return days * 86400u + byte(4) * 3600u + byte(5) * 60u + byte(6);
}

std::string wwn_octets(uint64_t wwn) {
    uint8_t bytes[8];
    sysmgrcmi_store_be64(bytes, 0, wwn);
    return std::string(reinterpret_cast<const char *>(bytes), sizeof bytes);
}

InetAddress inet_address(const uint8_t *record) {
    const uint8_t family = record[IPADDR_FAMILY_OFFSET];
    // Padding between the family and the address must be zero, or the record counts as unknown;
    // the IPv4 branch asks the same of the bytes after its four.
    for (size_t i = IPADDR_FAMILY_OFFSET + 1; i < IPADDR_ADDRESS_OFFSET; ++i)
        if (record[i] != 0) return {};
    const char *address =
        reinterpret_cast<const char *>(record + IPADDR_ADDRESS_OFFSET);
    if (family == IPADDR_FAMILY_V4) {
        for (size_t i = IPADDR_ADDRESS_OFFSET + 4; i < IPADDR_RECORD_SIZE; ++i)
            if (record[i] != 0) return {};
        return {1, std::string(address, 4)};
    }
    if (family == IPADDR_FAMILY_V6)
        return {2, std::string(address,
                               IPADDR_RECORD_SIZE - IPADDR_ADDRESS_OFFSET)};
    return {};
}

}  // namespace agentx
