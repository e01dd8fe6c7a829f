/*
 * sysmgrsim.h - the simulated switch platform.
 *
 * A stand-in, on a development host, for the platform services that the
 * sysmgrcmi library calls: the messaging service with an in-process
 * simulated system manager, the strings table service, the system-manager
 * common functions, the result-code texts, the file utilities and the IP
 * address record.  A real platform is linked in its place
 * on the switch.  The functions below steer the simulated switch; they are
 * not part of any real platform.
 *
 * State starts at the documented defaults and is process-wide, with no
 * lock, like the library itself.
 */
#ifndef SYSMGRSIM_H
#define SYSMGRSIM_H

#include <stddef.h>
#include <stdint.h>

#include "sysmgrcmi/platform/ip_address.h"
#include "sysmgrcmi/platform/strings_table.h"

#ifdef __cplusplus
extern "C" {
#endif

/* ---- Result codes of the simulated platform ---------------------------- */

/* Strings table: the block is too small or the table is full. */
#define SIM_ERR_STRINGS_NO_ROOM 0x401F0001u
/* Strings table: the block is not a strings table. */
#define SIM_ERR_STRINGS_BAD_TABLE 0x401F0002u
/* A switch description cannot be read or has a bad line. */
#define SIM_ERR_DESCRIPTION 0x401F0020u
/* URI parser: the buffer lacks its tag or is too small for a table. */
#define SIM_ERR_URI_BAD_BUFFER 0x401F0010u
/* URI parser: no "://", or an empty or invalid scheme, or a space or
 * control character in the URI. */
#define SIM_ERR_URI_MALFORMED 0x401F0011u
/* URI parser: the parts do not fit in the buffer's strings table. */
#define SIM_ERR_URI_TOO_LONG 0x401F0012u

/* The codes above once, with their texts: X(code, "text"), as
 * SYSMGRCMI_RESULT_CODES lists the library's. */
#define SIM_RESULT_CODES(X)                                       \
    X(SIM_ERR_STRINGS_NO_ROOM, "strings table full")              \
    X(SIM_ERR_STRINGS_BAD_TABLE, "not a strings table")           \
    X(SIM_ERR_URI_BAD_BUFFER, "URI parser buffer not prepared")   \
    X(SIM_ERR_URI_MALFORMED, "malformed URI")                     \
    X(SIM_ERR_URI_TOO_LONG, "URI too long for the parser buffer") \
    X(SIM_ERR_DESCRIPTION, "bad switch description")

/* ---- Strings table layout ----------------------------------------------
 *
 * A table is one self-contained block, all words big-endian:
 *
 *   0   tag   0x53544231 ("STB1")
 *   4   size  bytes of the block, as prepared
 *   8   slots number of strings the table was prepared for
 *   12  count number of strings stored, at most slots
 *   16  offset[slots]  offset from the block's start of string k's entry;
 *                      0xFFFFFFFF for a slot not yet used
 *   16 + 4 * slots     the entries, back to back in string order: each one
 *                      word (the text's length + 1, never 0), the text, and
 *                      its NUL
 *
 * A reader validates the table as it walks it, in order: tag, count within
 * slots, every offset word non-zero, then each entry exactly where the one
 * before ended, with a non-zero length word and a text of that length.  The
 * count it reports is that of the leading entries that pass, so
 * sysmgr_strings_get is only ever asked for validated entries.  A walk stops at
 * the first zero word or NUL it meets, so when a table (well-formed or not) is
 * followed by SYSMGR_STRINGS_GUARD zero bytes, no read goes past them: whatever
 * the words claim, the walk never reaches more than a few bytes beyond the
 * table's real end, and an entry cut short by that end is not counted.  A walk
 * costs time linear in the table's size.
 */
#define SYSMGR_STRINGS_TAG 0x53544231u
#define SYSMGR_STRINGS_HEADER 16u

/* Bytes a table of these n strings needs (slots = n). */
uint32_t sysmgr_strings_size(const char *const *strings, uint32_t n);

/* Appends a string to a table prepared by sysmgr_strings_init. */
uint32_t sysmgr_strings_add(void *tbl, const char *text);

/* Appends the first length bytes of text as one string. */
uint32_t sysmgr_strings_add_n(void *tbl, const char *text, size_t length);

/* Builds a table of the n strings in a block of size bytes. */
uint32_t sysmgr_strings_build(void *tbl, uint32_t size,
                              const char *const *strings, uint32_t n);

/* ---- Simulated switch state --------------------------------------------
 *
 * Defaults (sim_reset restores them):
 *   directories  0 /mnt/pss            1 /var/sysmgr
 *                2 /mnt/cfg            3 /var/log
 *                4 /var/tmp            5 /bootflash
 *                6 /var/sysmgr/core    7 /var/sysmgr/work
 *                8 /mnt/startup-cfg    9 /volatile
 *   directory response word 0: 0; availability flag 1;
 *   startup-configuration flag 0
 *   local supervisor response words: status 0, dual-supervisor value 2,
 *     redundancy mode 3 (word 2), word 3 0, state 5 (active), peer node 0x2
 *   peer supervisor response words: status 0, dual-supervisor value 2,
 *     redundancy mode 3, word 3 0, state 6 (standby), peer node 0x1
 *   switchover configuration response status 0
 *   VDC id 1
 */
#define SIM_MAX_DIRS 32u
#define SIM_DIR_PATH_MAX 256u
#define SIM_DESCRIPTION_PATH_MAX 1024u

void sim_reset(void);

/* Resets to the defaults, then applies the text description at path, one
 * setting a line ('#' starts a comment; numbers in decimal or 0x hex):
 *
 *   directory INDEX PATH          a relative PATH is taken from the
 *                                 description's own folder
 *   directory-count N
 *   directory-flags WORD0 AVAILABILITY STARTUP-CONFIG
 *   local-supervisor STATUS DUAL REDUNDANCY WORD3 STATE PEER-NODE
 *   peer-supervisor  STATUS DUAL REDUNDANCY WORD3 STATE PEER-NODE
 *   switchover-status STATUS
 *   entity-map BASE SLOTS
 *   vdc-id ID
 *   stat-fault CODE [TEXT]        fileutil_stat_get answers CODE (a result
 *                                 code, not 0) for the paths whose last
 *                                 component contains TEXT (all without
 *                                 one): see File utilities below
 *   reread-on-change              the switch changes while it runs: see
 *                                 below
 *
 * With reread-on-change, a directory or supervisor exchange first looks at
 * the file again (its path as given, fewer than SIM_DESCRIPTION_PATH_MAX
 * bytes): when it is another file or its size or modification time
 * (nanoseconds) changed since it was last read, its directory,
 * directory-count, directory-flags, local-supervisor and peer-supervisor
 * lines are read again, over the defaults of those settings, and the
 * exchange answers from them; the other settings keep what the first
 * reading set, and so do the answers set by sim_answer_set.  A file that
 * is gone, cannot be read or has a bad line leaves the state as it was (it
 * is looked at again at the next such exchange).  Write the new file
 * beside the old one and rename it into place, so that no exchange reads
 * it half-written.  sim_reset and the next sim_load_description end it; a
 * setter's change below holds until the file changes.
 *
 * Returns 0, or SIM_ERR_DESCRIPTION with "file:line: what" in error. */
uint32_t sim_load_description(const char *path, char *error, size_t error_len);

/* Directory i's path; the table grows to hold index i. */
void sim_set_directory(uint32_t index, const char *path);
/* Number of directories in the table (paths beyond the old end are
 * empty). */
void sim_set_directory_count(uint32_t count);
void sim_set_directory_flags(uint32_t word0, uint32_t availability,
                             uint32_t startup_config);

/* The six words of a supervisor state response, in host order. */
typedef struct sim_supervisor {
    uint32_t status;         /* word 0: 0 success, else a result code */
    uint32_t dual_sup_value; /* word 1: number of supervisors */
    uint32_t redundancy;     /* word 2: redundancy mode */
    uint32_t word3;          /* word 3: unused */
    uint32_t state;          /* word 4: supervisor state */
    uint32_t peer_node;      /* word 5: the peer supervisor's node */
} sim_supervisor;

void sim_set_local_supervisor(const sim_supervisor *sup);
void sim_set_peer_supervisor(const sim_supervisor *sup);
void sim_set_switchover_status(uint32_t status);

/* ---- URI parser ----------------------------------------------------------
 *
 * uriparse_parse(uri, buf, flags) parses scheme://host/path[?query][#frag]
 * into the strings table at byte 8 of buf, whose bytes 0-3 hold the tag
 * 0xCF43DA4B and 4-7 its size, both big-endian; the table must be prepared
 * (sysmgr_strings_init) and gets strings 0 scheme, 1 host, 2 path (the text
 * from the '/' after the host up to '?' or '#'; query and fragment are
 * dropped).  With URIPARSE_RELATIVE_PATH in flags the path loses its
 * leading '/'.  The getters answer "" for a part that is not there.
 */
#define URIPARSE_RELATIVE_PATH 1u

/* ---- Platform manager ------------------------------------------------------
 *
 * A module in 0-based slot s has the entity index entity_base + s, for
 * slots 0 to slot_count - 1 (module numbers 1 to slot_count); other slots
 * and entity indexes do not convert.  Defaults: entity base 22, 16 slots,
 * so module 1 is entity index 22.
 */
void sim_set_entity_map(uint32_t entity_base, uint32_t slot_count);

/* ---- File utilities --------------------------------------------------------
 *
 * fileutil_stat_get fills the eleven words from stat(2), following links:
 *   0 st_dev, 1 st_ino, 2 st_mode, 3 st_nlink, 4 st_uid, 5 st_gid (each its
 *   low 32 bits), 6 and 7 st_size low and high 32 bits, 8 st_blocks low 32
 *   bits, 9 st_ctime and 10 st_mtime in seconds since the epoch (low 32
 *   bits, unsigned: good until 2106).
 * Word 10 is the time the archive was written, the time its core was taken.
 * A failed stat gives the errno code.
 *
 * A status fault stands for a platform whose status service fails: while
 * one is set, fileutil_stat_get answers its code, without a stat, for every
 * path whose last component contains its text (an empty text: every path).
 */
#define SIM_STAT_FAULT_TEXT_MAX 64u

/* Sets the status fault (text shorter than SIM_STAT_FAULT_TEXT_MAX bytes,
 * code not 0); a null text or a code of 0 clears it. */
void sim_set_stat_fault(const char *text, uint32_t code);

/* ---- System-manager common functions ----------------------------------
 *
 * sysmgrcmn_is_dual_sup(value): 1 when value, the number of supervisors,
 *   is 2 or more; else 0.
 * sysmgrcmn_redundancy_status_get: *out1 = word 2 of the local response
 *   (the redundancy mode); *out2 = word 4 of the peer response (the peer
 *   supervisor's state), or 0 when there is no peer response.  Returns 0.
 * sysmgrcmn_vdc_id_get(): the simulated VDC id, 1 by default.
 */

void sim_set_vdc_id(uint32_t vdc_id);

/* ---- Result-code texts -------------------------------------------------
 *
 * syserr2str(code) returns a fixed text, never null and never a buffer that
 * a later call changes: "success" for 0, a text of its own for each
 * SYSMGRCMI_ERR_* and SIM_ERR_* code, the system's description of e for an
 * errno code 0x801E0000 | e ("unknown errno value" when the system has
 * none), and "unknown result code" for anything else.
 */

/* ---- File utilities ------------------------------------------------------
 *
 * fileutil_rm(path): unlink(path), which never follows a final symbolic
 *   link.  0 when removed or when nothing is there (ENOENT); otherwise the
 *   errno code.
 * fileutil_fs_sync(path): syncfs on the file system holding path (through
 *   the path's directory, or the path itself when the directory cannot be
 *   opened).  0, or the errno code of the failing open or syncfs.
 * Both are logged, in call order, until sim_calls_clear or sim_reset.
 */
#define SIM_FILE_CALL_LOG_MAX 16u
#define SIM_FILE_PATH_MAX 64u
#define SIM_FILE_RM 1
#define SIM_FILE_FS_SYNC 2

typedef struct sim_file_call {
    int op;                       /* SIM_FILE_RM or SIM_FILE_FS_SYNC */
    char path[SIM_FILE_PATH_MAX]; /* the path, cut to fit */
    uint32_t result;
} sim_file_call;

/* File utility calls since the last sim_calls_clear; the first
 * SIM_FILE_CALL_LOG_MAX are kept. */
uint32_t sim_file_call_count(void);
const sim_file_call *sim_file_call_at(uint32_t i);

/* ---- Replacing an exchange's answer ------------------------------------
 *
 * An answer set for (msg_code, remote) replaces the simulated system
 * manager's until sim_answer_clear or sim_reset: result 0 delivers a copy
 * of the given response bytes in a fresh malloc'd block; a negative result
 * sets errno to err and delivers nothing; a positive result delivers
 * nothing.
 */
#define SIM_RESPONSE_MAX 4096u

typedef struct sim_answer {
    int32_t result;
    int err;
    const void *response;
    uint32_t response_len;
} sim_answer;

void sim_answer_set(uint32_t msg_code, int remote, const sim_answer *answer);
void sim_answer_clear(void);

/* ---- What the platform was asked ---------------------------------------- */

#define SIM_CALL_LOG_MAX 64u
#define SIM_REQUEST_MAX 16u

/* One messaging exchange as the caller made it. */
typedef struct sim_call {
    int remote; /* 1 for cmi_remote_req_resp */
    uint32_t msg_code;
    uint32_t msg_kind;
    int request_present;              /* the request pointer was not null */
    uint8_t request[SIM_REQUEST_MAX]; /* the first request bytes */
    uint32_t length;                  /* the length word when called */
    uint32_t arg6, arg7, arg8;
    uint32_t node; /* remote exchanges only */
    uint32_t handle;
    uint32_t timeout;
    int32_t result; /* what the exchange returned */
} sim_call;

/* Calls since the last sim_calls_clear; the first SIM_CALL_LOG_MAX are
 * kept. */
uint32_t sim_call_count(void);
const sim_call *sim_call_at(uint32_t i);
void sim_calls_clear(void);

/* The last call of sysmgrcmn_redundancy_status_get, with copies of the
 * first words of the responses it was given. */
typedef struct sim_redundancy_call {
    uint32_t calls;          /* calls since sim_calls_clear */
    uint32_t dual_sup_calls; /* calls of sysmgrcmn_is_dual_sup */
    uint32_t dual_sup_value; /* its last argument */
    int peer_present;
    uint32_t local_words[6]; /* host order */
    uint32_t peer_words[6];
    uint32_t *out1, *out2;
} sim_redundancy_call;

const sim_redundancy_call *sim_redundancy_last(void);

#ifdef __cplusplus
}
#endif

#endif /* SYSMGRSIM_H */
