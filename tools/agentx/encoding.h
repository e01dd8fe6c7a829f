// How the switch's answers are written as SNMP values and indexes.
#pragma once

#include <cstdint>
#include <string>

#include "mib_table.h"

namespace agentx {

// A process name can be an index: 1 to 99 bytes, each printable ASCII
// other than space.
bool valid_process_name(const std::string &name);

// The core table's index (entity index, process name as a length and its
// bytes, instance) appended to *index.
void append_core_index(uint32_t entity, const std::string &name,
                       uint32_t instance, Oid *index);

// The key of a well-formed core table index; false for any other.
struct CoreKey {
    uint32_t entity = 0;
    std::string name;
    uint32_t instance = 0;
};
bool decode_core_index(const oid *index, size_t len, CoreKey *key);

// A DateAndTime of 11 bytes (UTC) for seconds since the epoch, taken as
// unsigned 32-bit so that every platform answers the same.
std::string date_and_time(uint32_t seconds);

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
