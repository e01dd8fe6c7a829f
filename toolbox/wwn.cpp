#include "toolbox/wwn.h"

#include <cstdio>

namespace sysmgrcmi {
namespace {

int hex_digit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

}  // namespace

bool parse_wwn(std::string_view text, uint64_t &out) {
    uint64_t v = 0;
    if (text.size() == 23) {
        for (size_t i = 0; i < 8; ++i) {
            int hi = hex_digit(text[3 * i]), lo = hex_digit(text[3 * i + 1]);
            if (hi < 0 || lo < 0 || (i < 7 && text[3 * i + 2] != ':'))
                return false;
            v = (v << 8) | static_cast<uint64_t>(hi * 16 + lo);
        }
        out = v;
        return true;
    }
    if (text.size() < 3 || text.size() > 18 || text[0] != '0' ||
        (text[1] != 'x' && text[1] != 'X'))
        return false;
    for (size_t i = 2; i < text.size(); ++i) {
        int d = hex_digit(text[i]);
        if (d < 0) return false;
        v = (v << 4) | static_cast<uint64_t>(d);
    }
    out = v;
    return true;
}

std::string format_wwn(uint64_t wwn) {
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
