/*
 * Turns WWN text into a 64-bit value and back; a colon anywhere selects the byte-by-byte reading,
 * and out is written only on success, so a failed parse leaves it as it was.
 */
#include "toolbox/wwn.h"

#include <cstdio>

#include "toolbox/number_parse.h"

namespace sysmgrcmi {
bool parse_wwn(std::string_view text, uint64_t &out) {
    uint64_t v = 0;
    if (text.find(':') != std::string_view::npos) {
        // Eight bytes of one or two hex digits each: swmgmt's and the
        // tools' 20:00:00:0d:ec:01:02:03 and Net-SNMP's 20:0:0:d:ec:1:2:3.
        size_t at = 0;
        for (size_t i = 0; i < 8; ++i) {
            size_t end = text.find(':', at);
            if (end == std::string_view::npos) end = text.size();
            // A colon must follow each of the first seven bytes and not the eighth: given seven
            // bytes, i = 6 finds no colon and fails. This also keeps at within the text for
            // substr.
            if ((i < 7) != (end < text.size())) return false;
            const std::string_view byte = text.substr(at, end - at);
            if (byte.empty() || byte.size() > 2) return false;
            unsigned value = 0;
            for (char c : byte) {
                const int d = hex_digit_value(c);
                if (d < 0) return false;
                value = value * 16 + static_cast<unsigned>(d);
            }
            v = (v << 8) | value;
            at = end + 1;
        }
        out = v;
        return true;
    }
    // At most 18 characters: 0x and 16 digits fill 64 bits, so the shifts lose nothing. Fewer
    // digits are accepted, 0x1f giving 31.
    if (text.size() < 3 || text.size() > 18 || text[0] != '0' ||
        (text[1] != 'x' && text[1] != 'X'))
        return false;
    for (size_t i = 2; i < text.size(); ++i) {
        int d = hex_digit_value(text[i]);
        if (d < 0) return false;
        v = (v << 4) | static_cast<uint64_t>(d);
    }
    out = v;
    return true;
}

std::string format_wwn(uint64_t wwn) {
    // Eight digit pairs, seven colons and the NUL take exactly 24 bytes.
    char buf[24];
    snprintf(buf, sizeof buf, "%02x:%02x:%02x:%02x:%02x:%02x:%02x:%02x",
             static_cast<unsigned>(wwn >> 56) & 0xFF,
             static_cast<unsigned>(wwn >> 48) & 0xFF,
             static_cast<unsigned>(wwn >> 40) & 0xFF,
             static_cast<unsigned>(wwn >> 32) & 0xFF,
             static_cast<unsigned>(wwn >> 24) & 0xFF,
             static_cast<unsigned>(wwn >> 16) & 0xFF,
             static_cast<unsigned>(wwn >> 8) & 0xFF,
             static_cast<unsigned>(wwn) & 0xFF);
    return buf;
}

}  // namespace sysmgrcmi
