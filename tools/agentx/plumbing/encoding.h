// How the switch's answers are written as SNMP values and indexes.
#pragma once

#include <cstdint>
#include <string>

#include "plumbing/mib_table.h"

namespace agentx {

// The core table's index appended to *index: the entity index, the process
// name as an OCTET STRING index (its length, then one sub-identifier per
// byte: any bytes, none included), the pid's 32 bits as unsigned, and the
// tie-break.
void append_core_index(uint32_t entity, const std::string &name, uint32_t pid,
                       uint32_t tie_break, Oid *index);

// A DateAndTime of 11 bytes (UTC) for seconds since the epoch, taken as
// unsigned 32-bit so that every platform answers the same.
std::string date_and_time(uint32_t seconds);

// The seconds since the epoch of a DateAndTime that date_and_time wrote.
uint32_t date_and_time_seconds(const std::string &octets);

// The WWN's eight bytes, most significant first.
std::string wwn_octets(uint64_t wwn);

// InetAddressType and InetAddress of the platform's IP address record:
// ipv4(1) or ipv6(2) with the address's bytes, else unknown(0) and none.
struct InetAddress {
    int32_t type = 0;
    std::string bytes;
};
InetAddress inet_address(const uint8_t *record);

}  // namespace agentx
