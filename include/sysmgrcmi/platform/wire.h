/* What the library and any platform must agree on, each written once here:
 * the system-manager exchanges, the URI parser's buffer, the directories
 * the library asks for, the fabric status file's layout and the fixed
 * paths.  All integers on the wire are big-endian (byte_order.h).  C99 and
 * C++. */
#ifndef SYSMGRCMI_PLATFORM_WIRE_H
#define SYSMGRCMI_PLATFORM_WIRE_H

/* ---- System-manager exchanges (cmi_req_resp, cmi_remote_req_resp) ----- */

/* Message codes. */
#define SYSMGR_MSG_DIRECTORY 0x577u
#define SYSMGR_MSG_SUPERVISOR_STATE 0x9C3u
#define SYSMGR_MSG_SWITCHOVER_CFG 0x568u

/* Message kinds: a query, and a configuration request. */
#define SYSMGR_KIND_QUERY 1u
#define SYSMGR_KIND_CONFIGURE 3u

/* The three fixed words every exchange passes as arguments 6 to 8. */
#define SYSMGR_ARG6 0u
#define SYSMGR_ARG7 0u
#define SYSMGR_ARG8 3u

/* Time-outs, in seconds. */
#define SYSMGR_TIMEOUT_DIRECTORY 10u
#define SYSMGR_TIMEOUT_SUPERVISOR_STATE 60u
#define SYSMGR_TIMEOUT_REDUNDANCY 5u
#define SYSMGR_TIMEOUT_SWITCHOVER 5u

/* Directory request: one word, the request value.  Response: word 0 (not
 * read), the availability flag, the startup-configuration flag, then the
 * strings table of the directory paths. */
#define SYSMGR_DIR_REQUEST_SIZE 4u
#define SYSMGR_DIR_REQUEST_VALUE_OFFSET 0u
#define SYSMGR_DIR_WORD0_OFFSET 0u
#define SYSMGR_DIR_AVAILABILITY_OFFSET 4u
#define SYSMGR_DIR_STARTUP_CONFIG_OFFSET 8u
#define SYSMGR_DIR_TABLE_OFFSET 12u

/* Supervisor state response: six words. */
#define SYSMGR_SUP_STATUS_OFFSET 0u
#define SYSMGR_SUP_DUAL_SUP_VALUE_OFFSET 4u
#define SYSMGR_SUP_REDUNDANCY_OFFSET 8u
#define SYSMGR_SUP_WORD3_OFFSET 12u
#define SYSMGR_SUP_STATE_OFFSET 16u
#define SYSMGR_SUP_PEER_NODE_OFFSET 20u
#define SYSMGR_SUP_RESPONSE_SIZE 24u

/* Switchover configuration request: the two values; response: a status
 * word. */
#define SYSMGR_SWOVER_REQUEST_SIZE 8u
#define SYSMGR_SWOVER_CFG1_OFFSET 0u
#define SYSMGR_SWOVER_CFG2_OFFSET 4u
#define SYSMGR_SWOVER_STATUS_OFFSET 0u
#define SYSMGR_SWOVER_RESPONSE_SIZE 4u

/* Directory indexes with a meaning of their own: 0, 2 and 8 are withheld
 * while the availability flag is 0, 8 also while the startup configuration
 * is valid; 6 is the core directory. */
#define SYSMGR_DIR_STARTUP_CONFIG 8u
#define SYSMGR_DIR_CORE 6u

/* ---- URI parser's buffer (uriparse_*) ----------------------------------- */

/* The type tag's word, then the buffer's size's word; a strings table of
 * URIPARSE_TABLE_STRINGS slots starts at URIPARSE_TABLE_OFFSET, slot 0 the
 * scheme, 1 the host, 2 the path. */
#define URIPARSE_TAG_OFFSET 0u
#define URIPARSE_SIZE_OFFSET 4u
#define URIPARSE_BUFFER_TAG 0xCF43DA4Bu
#define URIPARSE_BUFFER_SIZE 2048u
#define URIPARSE_TABLE_OFFSET 8u
#define URIPARSE_TABLE_STRINGS 10u
#define URIPARSE_PART_SCHEME 0u
#define URIPARSE_PART_HOST 1u
#define URIPARSE_PART_PATH 2u
/* The flag the library parses with: the path without its leading '/'. */
#define URIPARSE_FLAG_PATH_NO_SLASH 1u

/* ---- File status record (fileutil_stat_get) ----------------------------- */

#define FILEUTIL_STAT_WORDS 11u
/* Word 10 is the modification time, seconds since the epoch, unsigned. */
#define FILEUTIL_STAT_MTIME_WORD 10u

/* ---- Fabric status file ---------------------------------------------------
 */

#define FSCM_FABRIC_STATUS_PATH "/mnt/pss/fabric_copy_r_s_status"

/* Header: magic, version (0 or 1), offset of the record array, offset of
 * the end of the strings area, record count, two words not read. */
#define FSCM_HEADER_SIZE 28u
#define FSCM_HEADER_MAGIC_OFFSET 0u
#define FSCM_HEADER_VERSION_OFFSET 4u
#define FSCM_HEADER_ARRAY_OFFSET_OFFSET 8u
#define FSCM_HEADER_END_OFFSET_OFFSET 12u
#define FSCM_HEADER_COUNT_OFFSET 16u
#define FSCM_MAGIC 1000u
#define FSCM_NEWEST_VERSION 1u

/* Status record: WWN (8 bytes), reason code, result code, a word not read,
 * the invalid flag, and the platform's 20-byte IP address record copied as
 * it lies.  The strings area of failure reasons follows the records. */
#define FSCM_RECORD_SIZE 44u
#define FSCM_RECORD_WWN_OFFSET 0u
#define FSCM_RECORD_REASON_CODE_OFFSET 8u
#define FSCM_RECORD_SYSERR_OFFSET 12u
#define FSCM_RECORD_UNREAD_OFFSET 16u
#define FSCM_RECORD_INVALID_OFFSET 20u
#define FSCM_RECORD_IP_ADDR_OFFSET 24u
#define FSCM_IP_ADDR_SIZE 20u
#define FSCM_WWN_SIZE 8u
/* The invalid field's value that marks a record invalid. */
#define FSCM_RECORD_INVALID 1u

/* ---- Other fixed paths ------------------------------------------------------
 */

/* The local switch's status file is FSCM_LOCAL_STATUS_PREFIX followed by
 * the decimal VDC id. */
#define FSCM_LOCAL_STATUS_PREFIX "/tmp/cfg_status.log_"
/* Removed when a status walk starts with no tables loaded. */
#define FSCM_LEFTOVER_LOG_PATH "/tmp/fscm_status.log"

#endif
