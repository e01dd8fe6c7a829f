// Reads a fabric status description: one switch a line, in the order the
// answers came in ('#' starts a comment line):
//
//   WWN IP REASON-CODE SYSERR INVALID [REASON]
//
// WWN as swmgmt reads it (8 colon-separated hex bytes or 0x and one hex
// number); IP an IPv4 or IPv6 address or "-"; numbers in decimal or 0x
// hex; REASON the rest of the line: "-" or nothing for none, or a text,
// optionally in double quotes.  A line holds at most kMaxLineBytes bytes
// and no NUL.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace write_fabric_status {

inline constexpr size_t kMaxLineBytes = 1023;

struct SwitchAnswer {
    uint64_t wwn;
    uint8_t ip_addr[20];  // the platform's IP address record
    int32_t reason_code;
    uint32_t syserr;
    uint32_t invalid;
    std::string reason;
};

// Parses the whole description text; false with "LINE: FIELD 'value': what"
// in error (lines counted from 1).
bool parse_description(const std::string &text, std::vector<SwitchAnswer> &out,
                       std::string &error);

}  // namespace write_fabric_status
