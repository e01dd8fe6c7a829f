// ip_addr_to_str: text of the platform's 20-byte IP address record, in the
// layout documented in sysmgrsim.h.

#include <arpa/inet.h>

#include <cstdio>

#include "sysmgrsim.h"

namespace {

constexpr size_t kFamilyOffset = 0;
constexpr size_t kAddressOffset = 4;
constexpr size_t kIpv4Size = 4;

bool all_zero(const uint8_t *bytes, size_t from, size_t to) {
    for (size_t i = from; i < to; ++i)
        if (bytes[i] != 0) return false;
    return true;
}

// The text of a record, or null when it is outside the layout.
const char *render(const uint8_t *record, char (&text)[INET6_ADDRSTRLEN]) {
    if (!all_zero(record, kFamilyOffset + 1, kAddressOffset)) return nullptr;
    switch (record[kFamilyOffset]) {
        case SIM_IP_FAMILY_NONE:
            return all_zero(record, kAddressOffset, SIM_IP_ADDR_RECORD_SIZE)
                       ? "-"
                       : nullptr;
        case SIM_IP_FAMILY_V4:
            if (!all_zero(record, kAddressOffset + kIpv4Size,
                          SIM_IP_ADDR_RECORD_SIZE))
                return nullptr;
            return inet_ntop(AF_INET, record + kAddressOffset, text,
                             sizeof text);
        case SIM_IP_FAMILY_V6:
            return inet_ntop(AF_INET6, record + kAddressOffset, text,
                             sizeof text);
        default:
            return nullptr;
    }
}

}  // namespace

extern "C" const char *ip_addr_to_str(
    const uint8_t ip_addr[SIM_IP_ADDR_RECORD_SIZE], char *buf,
    uint32_t buf_len) {
    char text[INET6_ADDRSTRLEN] = {};
    const char *rendered = ip_addr != nullptr ? render(ip_addr, text) : nullptr;
    if (buf_len > 0)
        snprintf(buf, buf_len, "%s",
                 rendered != nullptr ? rendered : "malformed");
    return buf;
}
