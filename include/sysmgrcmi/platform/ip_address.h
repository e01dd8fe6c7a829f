/* The platform's IP address record: the ip_addr of a fscm_status_entry,
 * copied by the library from the fabric status file as it lies, and its
 * text.  20 bytes:
 *
 *   0      family: IPADDR_FAMILY_V4, IPADDR_FAMILY_V6 or IPADDR_FAMILY_NONE
 *   1..3   zero
 *   4..19  the address in network byte order: IPv4 in bytes 4..7 with
 *          bytes 8..19 zero; IPv6 in all sixteen
 *
 * A record with no address is all zero. */
#ifndef SYSMGRCMI_PLATFORM_IP_ADDRESS_H
#define SYSMGRCMI_PLATFORM_IP_ADDRESS_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define IPADDR_RECORD_SIZE 20u
#define IPADDR_FAMILY_OFFSET 0u
#define IPADDR_ADDRESS_OFFSET 4u
#define IPADDR_FAMILY_NONE 0u
#define IPADDR_FAMILY_V4 4u
#define IPADDR_FAMILY_V6 6u

/* Renders the record into buf (at most buf_len - 1 characters and a NUL;
 * nothing is written when buf_len is 0) and returns buf: dotted decimal for
 * IPv4, RFC 5952 text for IPv6, "-" for no address and "malformed" for a
 * null record or one outside the layout above. */
const char *ip_addr_to_str(const uint8_t ip_addr[IPADDR_RECORD_SIZE], char *buf,
                           uint32_t buf_len);

#ifdef __cplusplus
}
#endif

#endif
