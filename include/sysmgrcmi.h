/*
 * sysmgrcmi.h - client interface to the switch's management plane.
 *
 * Conventions
 * -----------
 * - Result codes are unsigned 32-bit values; 0 (SYSMGRCMI_SUCCESS) is
 *   success.  Codes with bit 31 set carry an errno value e as
 *   0x801E0000 | (e & 0xFFF) (SYSMGRCMI_ERRNO_CODE); codes with bit 30 set
 *   are the library's own (SYSMGRCMI_ERR_*).  Codes that come back from the
 *   system manager or the platform are passed up unchanged where a function
 *   says so.  sysmgrcmi_dir_get is the one call that answers with a pointer
 *   (null on any failure) instead of a code.
 * - Outputs go to caller-supplied records and pointers and are written only
 *   as each function below says; a failing call leaves them untouched unless
 *   stated otherwise.
 * - Returned text lives in process-wide buffers owned by the library.  The
 *   caller never frees it; it stays valid until the next call that writes
 *   the same buffer (the directory path: the next successful
 *   sysmgrcmi_dir_get; a core path: the next core call).
 * - No call takes a lock or starts a thread, and no work happens at load
 *   time.  Calls that share state must not overlap within one process:
 *   sysmgrcmi_get_core_entry and sysmgrcmi_core_uri_to_path with each other,
 *   and fscm_status_next_get and fscm_status_clean with each other (one
 *   status walk at a time per process, driven by one thread at a time).
 * - A status walk: set the swwn of a fscm_status_entry to 0, call
 *   fscm_status_next_get with it until it returns non-zero
 *   (SYSMGRCMI_ERR_NO_MORE_ENTRIES at the end), then call fscm_status_clean.
 */
#ifndef SYSMGRCMI_H
#define SYSMGRCMI_H

#include <stdint.h>

#if defined(__GNUC__)
#define SYSMGRCMI_EXPORT __attribute__((visibility("default")))
#else
#define SYSMGRCMI_EXPORT
#endif

#ifdef __cplusplus
extern "C" {
#endif

struct dirent;

/* ---- Core lookup modes ------------------------------------------------ */

#define SYSMGRCMI_CORE_GET 1
#define SYSMGRCMI_CORE_GETNEXT 2

/* ---- Result codes ----------------------------------------------------- */

#define SYSMGRCMI_SUCCESS 0x00000000u

/* An errno value e carried as a result code. */
#define SYSMGRCMI_ERRNO_CODE(e) (0x801E0000u | ((uint32_t)(e)&0xFFFu))

/* No core directory, core archive or core entry. */
#define SYSMGRCMI_ERR_NOT_FOUND 0x801E0002u
/* Bad mode, null core entry record, or instance 0 in GET mode. */
#define SYSMGRCMI_ERR_INVALID_ARG 0x801E0016u
/* The redundancy query's local response carries a non-zero status. */
#define SYSMGRCMI_ERR_SYSMGR_FAILED 0x401E0014u
/* A status table cannot be allocated, or the status file's sizes are
 * inconsistent. */
#define SYSMGRCMI_ERR_NO_MEMORY 0x401E0022u
/* The fabric status file is missing or empty; as the walk's result: there
 * is no local status file, or it is empty. */
#define SYSMGRCMI_ERR_FILE_ABSENT 0x401E0050u
/* A core URI's scheme is not "core". */
#define SYSMGRCMI_ERR_BAD_URI_SCHEME 0x401E0058u
/* More than one core archive matches a core URI; the first path is still
 * returned. */
#define SYSMGRCMI_ERR_MULTIPLE_MATCHES 0x401E0059u
/* The fabric status file cannot be read or is malformed; as the local
 * entry's syserr: the local status file cannot be opened or read. */
#define SYSMGRCMI_ERR_FILE_READ 0x401E005Au
/* The status walk is over. */
#define SYSMGRCMI_ERR_NO_MORE_ENTRIES 0x401E005Bu
/* A new walk finds the status tables only partly present; call
 * fscm_status_clean. */
#define SYSMGRCMI_ERR_TABLES_INCONSISTENT 0x401E005Cu
/* The status entry argument is null. */
#define SYSMGRCMI_ERR_NULL_ENTRY 0x401E005Du
/* As the local entry's syserr: the local copy did not succeed. */
#define SYSMGRCMI_ERR_LOCAL_COPY_FAILED 0x401E005Eu

/* ---- Caller records --------------------------------------------------- */

/* One core archive, filled by sysmgrcmi_get_core_entry. */
typedef struct sysmgrcmi_core_entry {
    uint32_t entity_index;    /* entity index of the archive's module */
    char proc_name[100];      /* process name, NUL-terminated */
    uint32_t instance;        /* 1-based occurrence of the process */
    uint32_t mod_num;         /* module number */
    int32_t pid;              /* process id */
    uint32_t file_stat_value; /* the archive's modification time */
} sysmgrcmi_core_entry;

/* One switch of the fabric status walk; also the walk's cursor. */
typedef struct fscm_status_entry {
    uint64_t swwn;          /* switch WWN; 0 in the record passed in starts
                               a new walk */
    int32_t reason_code;    /* fabric reason code; 0 for the local switch */
    uint32_t syserr;        /* result code of the copy on that switch */
    int32_t sort_tbl_index; /* the walk's position; -1 or more */
    uint32_t is_local;      /* 1 for the local switch's entry */
    uint32_t reserved;      /* never read or written by the library */
    uint32_t invalid;       /* 1 marks an invalid status record */
    uint8_t ip_addr[20];    /* the platform's IP address record */
} fscm_status_entry;

/* ---- System-manager queries ------------------------------------------- */

/* Path of directory dir_index, or null.  The text is the library's and
 * stays valid until the next successful call. */
SYSMGRCMI_EXPORT const char *sysmgrcmi_dir_get(uint32_t handle,
                                               uint32_t dir_index,
                                               uint32_t request_value);

/* Supervisor state into *supstate (0 on every failure). */
SYSMGRCMI_EXPORT uint32_t sysmgrcmi_supstate_get(uint32_t handle,
                                                 uint32_t *supstate);

/* The two redundancy outputs; untouched on failure. */
SYSMGRCMI_EXPORT uint32_t sysmgrcmi_redundancy_mode_get(uint32_t handle,
                                                        uint32_t *out1,
                                                        uint32_t *out2);

/* Sends the two switchover configuration values. */
SYSMGRCMI_EXPORT uint32_t sysmgrcmi_set_swover_cfg(uint32_t handle,
                                                   uint32_t cfg1,
                                                   uint32_t cfg2);

/* ---- Core archives ---------------------------------------------------- */

/* scandir filter of the core directory under the library's current
 * patterns: 1 accepts the entry, 0 rejects it. */
SYSMGRCMI_EXPORT int filename_select(const struct dirent *entry);

/* GET (mode SYSMGRCMI_CORE_GET) or GETNEXT (SYSMGRCMI_CORE_GETNEXT) of a
 * core archive keyed by module entity index, process name and instance;
 * *entry is written only on success. */
SYSMGRCMI_EXPORT uint32_t sysmgrcmi_get_core_entry(
    uint32_t handle, uint32_t entity_index, const char *proc_name,
    uint32_t instance, int32_t mode, sysmgrcmi_core_entry *entry);

/* Path of the archive named by core://module/pid into *path_out, also with
 * SYSMGRCMI_ERR_MULTIPLE_MATCHES (then the alphabetically first match). */
SYSMGRCMI_EXPORT uint32_t sysmgrcmi_core_uri_to_path(uint32_t handle,
                                                     const char *uri,
                                                     const char **path_out);

/* ---- Fabric copy status ----------------------------------------------- */

/* Next entry of the status walk; reason_buf receives its reason text, cut
 * to reason_buf_len - 1 characters. */
SYSMGRCMI_EXPORT uint32_t fscm_status_next_get(fscm_status_entry *entry,
                                               char *reason_buf,
                                               uint32_t reason_buf_len,
                                               uint64_t local_swwn);

/* Ends a walk and releases what it loaded; may be called at any time. */
SYSMGRCMI_EXPORT void fscm_status_clean(void);

#ifdef __cplusplus
}
#endif

#endif /* SYSMGRCMI_H */
