// ip_addr_to_str: text of the platform's 20-byte IP address record, in the
// layout of sysmgrcmi/platform/ip_address.h.

#include <arpa/inet.h>

#include <cstdio>

#include "sysmgrcmi/platform/ip_address.h"

namespace {

// Turns a binary address record into text in the caller's buffer. ip_addr_to_str has render check
// the record, including that bytes its family does not use are zero, and writes "malformed" when
// the record is null or refused.
constexpr size_t kIpv4Size = 4;

bool all_zero(const uint8_t *bytes, size_t from, size_t to) {
    for (size_t i = from; i < to; ++i)
        if (bytes[i] != 0) return false;
    return true;
}

// The text of a record, or null when it is outside the layout.
const char *render(const uint8_t *record, char (&text)[INET6_ADDRSTRLEN]) {
    if (!all_zero(record, IPADDR_FAMILY_OFFSET + 1, IPADDR_ADDRESS_OFFSET))
        return nullptr;
    switch (record[IPADDR_FAMILY_OFFSET]) {
        case IPADDR_FAMILY_NONE:
            return all_zero(record, IPADDR_ADDRESS_OFFSET, IPADDR_RECORD_SIZE)
                       ? "-"
                       : nullptr;
        // An IPv4 address fills only the first four address bytes; a non-zero byte after them
        // makes the record malformed.
        case IPADDR_FAMILY_V4:
            if (!all_zero(record, IPADDR_ADDRESS_OFFSET + kIpv4Size,
                          IPADDR_RECORD_SIZE))
                return nullptr;
            return inet_ntop(AF_INET, record + IPADDR_ADDRESS_OFFSET, text,
                             sizeof text);
        case IPADDR_FAMILY_V6:
            return inet_ntop(AF_INET6, record + IPADDR_ADDRESS_OFFSET, text,
                             sizeof text);
        default:
            return nullptr;
    }
}

}  // namespace

extern "C" const char *ip_addr_to_str(const uint8_t ip_addr[IPADDR_RECORD_SIZE],
                                      char *buf, uint32_t buf_len) {
    // Declared here because the pointer from render may point into it.
    char text[INET6_ADDRSTRLEN] = {};
    const char *rendered = ip_addr != nullptr ? render(ip_addr, text) : nullptr;
    if (buf_len > 0)
        (void)snprintf(buf, buf_len, "%s",
                       rendered != nullptr ? rendered : "malformed");
    return buf;
}
