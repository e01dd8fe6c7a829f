// WWNs as operators write them, read and written in one way by every tool.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace sysmgrcmi {

// 8 colon-separated hex bytes of one or two digits each
// (20:00:00:0d:ec:01:02:03, or 20:0:0:d:ec:1:2:3 as Net-SNMP prints them)
// or one hex number with 0x (0x2000000dec010203); the first byte is the
// value's most significant.  False for anything else.
bool parse_wwn(std::string_view text, uint64_t &out);

// 20:00:00:0d:ec:01:02:03.
std::string format_wwn(uint64_t wwn);

}  // namespace sysmgrcmi
