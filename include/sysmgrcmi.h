/*
 * sysmgrcmi.h - client interface to the switch's management plane.
 *
 * Usable from C99 and C++.  Link libsysmgrcmi and a platform (the switch's
 * own, or the simulated one, libsysmgrcmi_sim, on a development host).
 *
 * Conventions
 * -----------
 * - Result codes are unsigned 32-bit values; 0 (SYSMGRCMI_SUCCESS) is
 *   success.  A code with bit 31 set carries an errno value e as
 *   0x801E0000 | (e & 0xFFF) (SYSMGRCMI_ERRNO_CODE(e)); codes with bit 30
 *   set and bit 31 clear are the library's own.  Two of the named codes are
 *   errno codes: SYSMGRCMI_ERR_NOT_FOUND is SYSMGRCMI_ERRNO_CODE(ENOENT) and
 *   SYSMGRCMI_ERR_INVALID_ARG is SYSMGRCMI_ERRNO_CODE(EINVAL), so a failing
 *   stat or scandir can answer with the same values.  Codes of the system
 *   manager or the platform are passed up unchanged where a function says
 *   so; they may have any layout.  sysmgrcmi_dir_get is the one call that
 *   answers with a pointer (null on any failure) instead of a code.
 *   Later minor versions may add result codes: a caller treats any non-zero
 *   code it does not know as a failure.  The codes named here keep their
 *   values and meanings in every version 1.x.
 * - Pointers: every pointer argument must be valid unless its function
 *   says what a null one does.  Outputs go to caller-supplied records and
 *   pointers and are written only as each function says; a failing call
 *   leaves them untouched unless its "Returns:" says otherwise.
 * - Returned text lives in process-wide buffers owned by the library.  The
 *   caller never frees it; it stays valid until the next call that writes
 *   the same buffer.  The buffers, and the calls that write them:
 *     directory path (SYSMGRCMI_DIR_PATH_SIZE, 100 bytes)
 *                                 sysmgrcmi_dir_get when it succeeds, and
 *                                 so also every core call, which asks for
 *                                 the core directory (index 6) itself;
 *     core archive path (SYSMGRCMI_CORE_PATH_SIZE, 256)
 *                                 sysmgrcmi_get_core_entry and
 *                                 sysmgrcmi_core_uri_to_path when they
 *                                 choose an archive;
 *     filter patterns             every core call sets the patterns that
 *                                 filename_select applies (see there).
 * - Handle: the first argument of the system-manager queries and of the
 *   core calls is an opaque 32-bit destination handle, passed unchanged to
 *   the platform's messaging service and platform manager.  Its meaning is
 *   the platform's (the simulated platform ignores it); a front end passes
 *   the one its platform gave it, or 0.
 * - Threads: no call takes a lock or starts a thread, and no work happens
 *   at load time.  Calls that share state must not overlap within one
 *   process: sysmgrcmi_dir_get and the core calls with each other, and
 *   fscm_status_next_get and fscm_status_clean with each other (one status
 *   walk at a time per process, driven by one thread at a time).
 * - Ownership: nothing the library returns is the caller's to free; the
 *   status walk's tables are released by fscm_status_clean.
 * - Held between calls: besides the buffers above and the status walk's
 *   tables, the core calls keep one listing of the core directory (its
 *   names' bytes and a few words per name, in blocks of the C heap) and,
 *   where inotify can vouch for it, one inotify descriptor (O_CLOEXEC and
 *   O_NONBLOCK, marked with O_APPEND) with two watches, the core directory
 *   and the root directory "/" (which names the instance, below); it counts
 *   against the user's fs.inotify.max_user_instances, its watches against
 *   max_user_watches.  No directory descriptor is held.  The first core
 *   call that reads the core directory makes them; a call that asks for
 *   another core directory path lets both go (and makes its own), one that
 *   finds the directory gone lets the listing go; a forked child's first
 *   core call closes its copy of the descriptor unread and makes its own;
 *   unloading the library (dlclose) lets both go.  Otherwise they stay for
 *   the process's life.  The watch never counts against correctness: every
 *   answer is the one a fresh listing would give, with it or without it.
 * - Turning the watch off: with SYSMGRCMI_CORE_WATCH set to "off" or "0"
 *   in the environment at the process's first core call (read once, then
 *   never again), the library makes no inotify instance; it keeps a
 *   listing only while the directory's times are at least 2 s old and
 *   unchanged, so a call within 2 s of a change reads the directory again.
 * - The caller's descriptors: a descriptor the library did not open is
 *   never read, written or closed, whatever the caller put at the number
 *   of the library's descriptor after closing it (closefrom, daemonising,
 *   dup2).  The library uses its descriptor only while its status shows
 *   the inode its instance had, its open file carries the library's mark
 *   (O_APPEND, meaningless on inotify, set by the library on its own
 *   instance alone, and found on no descriptor opened anew) and it answers
 *   FIONREAD as an inotify instance does; and before it closes it or
 *   changes its watches, or when the mark is gone (the caller reset the
 *   descriptor's flags), /proc/self/fdinfo must show an inotify instance
 *   whose watches are exactly the library's (their numbers, inodes,
 *   devices and events as set).  Otherwise it gives the descriptor up
 *   untouched (it is the caller's) and reads the directory again under a
 *   new instance; where /proc/self/fdinfo cannot be read, it makes no
 *   watch.  Only a caller that set O_APPEND on a non-blocking inotify
 *   instance of its own at that number could pass for the library's.
 *
 * Walks
 * -----
 * - Core archives, in GETNEXT order: start with entity index 0, an empty
 *   process name "" and instance 0; feed each answer's entity_index,
 *   proc_name and instance back as the next key; the walk is over when
 *   sysmgrcmi_get_core_entry answers SYSMGRCMI_ERR_NOT_FOUND (which a
 *   missing core directory answers too).
 * - Fabric copy status: set the swwn of a fscm_status_entry to 0, call
 *   fscm_status_next_get with the same entry until it returns non-zero
 *   (SYSMGRCMI_ERR_NO_MORE_ENTRIES at the end), then call
 *   fscm_status_clean.  Each call hands out one switch, in WWN order, with
 *   the local switch's entry at its place.
 *
 * Glossary
 * --------
 * - Core archive: a file of the core directory (the system manager's
 *   directory 6) whose name contains "tar.gz" and not "tar.gz.done"; its
 *   name reads LEAD_0xID_PROCESS_log.PID.TAIL, the module being bits 8 to
 *   15 of the hexadecimal ID.
 * - Catalogue order: the order in which GET counts archives: by the id's
 *   value, then the length from the first '_' to the first '.', then the
 *   process name's length and bytes (from the second '_' to the first
 *   '.'), then the pid (after the first '.') as a number.
 * - Walk order: the order of a GETNEXT walk: by module, process-name
 *   length, process-name bytes (from the second '_' to the first "_log."),
 *   then catalogue order.
 * - A name the walk can key (keyable): a core archive whose text after the
 *   first '_' begins with "0x", with a second '_' followed by a process
 *   name of at most 99 bytes up to the first "_log." (whose '_' is also
 *   the name's last '_'), a further '.' after that "_log.", and an id that
 *   reads as the same module whether read as hexadecimal or as a C literal
 *   (strtoul base 16 or strtol base 0).  Its answer's key, fed back, moves
 *   the walk on; an archive of a module without an entity index is keyable
 *   but passed over.
 * - Passed over: an archive a GETNEXT walk does not hand out, and goes on
 *   after (see sysmgrcmi_get_core_entry).
 * - Kept listing: the one listing of the core directory the core calls
 *   keep between calls (Held between calls above); it answers a call only
 *   when the directory cannot have changed since, or changed only as the
 *   listing was told.
 * - Settled: a directory whose modification and change times are at least
 *   2 s older than the moment its status is taken; any later change stamps
 *   it with other times, so while a status shows the same times nothing
 *   changed.
 * - Baseline: the status of the core directory taken when the kept
 *   listing was its listing, with which later calls compare its status.
 * - Inotify vouches for a listing: the library's own inotify watch on the
 *   directory was set before the reading and every event since has been
 *   read and applied; inotify cannot vouch where it cannot see every
 *   change (no inotify, its limits reached, no /proc, a network or FUSE
 *   file system, the watch turned off).
 *
 * Changes in behaviour (newest first)
 * ------------------------------------
 * - GET takes the archive's status on its whole path and answers the
 *   entry, as GETNEXT does, for an archive whose whole path is longer than
 *   the 255 characters of the core path buffer, where it answered
 *   SYSMGRCMI_ERRNO_CODE(ENAMETOOLONG): a caller that tested GET for that
 *   code now gets the entry.  sysmgrcmi_core_uri_to_path, which hands the
 *   path out, still answers it.
 * - A GETNEXT walk passes over only the archives whose status says they
 *   are gone or cannot be followed (ENOENT, ELOOP, ENOTDIR); any other
 *   status failure is the call's answer, where the walk passed over every
 *   archive whose status failed (and a status service failing for every
 *   archive read as an empty directory).
 *
 * WWNs
 * ----
 * A WWN is a uint64_t in host byte order whose most significant byte is the
 * WWN's first byte: 20:00:00:0d:ec:a0:00:30 is 0x2000000DECA00030.  The
 * status walk's WWN order compares the bytes from the least significant one
 * up (the numeric order of the byte-reversed values), so ...:2a comes
 * before ...:30 and ...:52 before ...:66.  An invalid record goes out with
 * the marker value SYSMGRCMI_INVALID_WWN.
 */
#ifndef SYSMGRCMI_H
#define SYSMGRCMI_H

#include <dirent.h>
#include <stdint.h>

#if defined(__GNUC__)
#define SYSMGRCMI_EXPORT __attribute__((visibility("default")))
#else
#define SYSMGRCMI_EXPORT
#endif

/* ---- Version ------------------------------------------------------------ */

#define SYSMGRCMI_VERSION_MAJOR 1
#define SYSMGRCMI_VERSION_MINOR 0
#define SYSMGRCMI_VERSION_PATCH 0

#ifdef __cplusplus
extern "C" {
#endif

/* ---- Core lookup modes ------------------------------------------------ */

#define SYSMGRCMI_CORE_GET 1
#define SYSMGRCMI_CORE_GETNEXT 2

/* ---- Result codes ----------------------------------------------------- */

#define SYSMGRCMI_SUCCESS 0x00000000u

/* An errno value e carried as a result code. */
#define SYSMGRCMI_ERRNO_CODE(e) (0x801E0000u | ((uint32_t)(e)&0xFFFu))

/* No core directory, core archive or core entry; the errno code of ENOENT. */
#define SYSMGRCMI_ERR_NOT_FOUND 0x801E0002u
/* Bad mode, null core entry record, or instance 0 in GET mode; the errno
 * code of EINVAL. */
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

/* Every named result code once, with a short text: X(code, "text").  For
 * tables of names and texts (a platform's syserr2str, a front end's code
 * names), so that no list of the codes is written twice. */
#define SYSMGRCMI_RESULT_CODES(X)                                      \
    X(SYSMGRCMI_SUCCESS, "success")                                    \
    X(SYSMGRCMI_ERR_NOT_FOUND, "not found")                            \
    X(SYSMGRCMI_ERR_INVALID_ARG, "invalid argument")                   \
    X(SYSMGRCMI_ERR_SYSMGR_FAILED, "system manager request failed")    \
    X(SYSMGRCMI_ERR_NO_MEMORY, "out of memory")                        \
    X(SYSMGRCMI_ERR_FILE_ABSENT, "file absent or empty")               \
    X(SYSMGRCMI_ERR_BAD_URI_SCHEME, "bad URI scheme")                  \
    X(SYSMGRCMI_ERR_MULTIPLE_MATCHES, "more than one match")           \
    X(SYSMGRCMI_ERR_FILE_READ, "file cannot be read")                  \
    X(SYSMGRCMI_ERR_NO_MORE_ENTRIES, "no more entries")                \
    X(SYSMGRCMI_ERR_TABLES_INCONSISTENT, "status tables inconsistent") \
    X(SYSMGRCMI_ERR_NULL_ENTRY, "null status entry")                   \
    X(SYSMGRCMI_ERR_LOCAL_COPY_FAILED, "local copy failed")

/* ---- Sizes ------------------------------------------------------------ */

/* The bytes of the library's buffers and of the caller's record, each NUL
 * included: a directory path (sysmgrcmi_dir_get) of at most 99 characters,
 * a core archive path of at most 255, a process name of at most 99. */
#define SYSMGRCMI_DIR_PATH_SIZE 100
#define SYSMGRCMI_CORE_PATH_SIZE 256
#define SYSMGRCMI_PROC_NAME_SIZE 100

/* ---- Caller records --------------------------------------------------- */

/* One core archive, filled by sysmgrcmi_get_core_entry. */
typedef struct sysmgrcmi_core_entry {
    uint32_t entity_index; /* entity index of the archive's module */
    char proc_name[SYSMGRCMI_PROC_NAME_SIZE]; /* process name, with its NUL */
    uint32_t instance;        /* 1-based occurrence of the process */
    uint32_t mod_num;         /* module number */
    int32_t pid;              /* process id */
    uint32_t file_stat_value; /* the archive's modification time: seconds
                                 since 1970-01-01T00:00:00Z, unsigned, so
                                 times to 2106 */
} sysmgrcmi_core_entry;

/* The WWN value an invalid status record (and a valid one whose WWN is 0)
 * goes out with: 0f:27:00:00:00:00:00:00. */
#define SYSMGRCMI_INVALID_WWN 0x0F27000000000000ull

/* One switch of the fabric status walk; also the walk's cursor. */
typedef struct fscm_status_entry {
    uint64_t swwn;          /* switch WWN (see WWNs above); 0 in the record
                               passed in starts a new walk */
    int32_t reason_code;    /* fabric reason code; 0 for the local switch */
    uint32_t syserr;        /* result code of the copy on that switch */
    int32_t sort_tbl_index; /* the walk's position; -1 or more */
    uint32_t is_local;      /* 1 for the local switch's entry */
    uint32_t reserved;      /* never read or written by the library */
    uint32_t invalid;       /* 1 marks an invalid status record */
    uint8_t ip_addr[20];    /* the platform's IP address record, copied as
                               it lies in the fabric status file; layout and
                               text in <sysmgrcmi/platform/ip_address.h>;
                               all zero for the local switch */
} fscm_status_entry;

/* ---- System-manager queries ------------------------------------------- */

/* The path of the system manager's directory dir_index, asked with
 * request_value.
 * Returns: the path, NUL-terminated, in the library's directory buffer
 * (valid until the next successful sysmgrcmi_dir_get or the next core
 * call); null when the exchange fails, the directory does not exist, it is
 * withheld (0, 2 and 8 while the system manager says the directories are
 * not available; 8 also while the startup configuration is valid), or its
 * path does not fit the buffer.  On null the buffer is left as it was. */
SYSMGRCMI_EXPORT const char *sysmgrcmi_dir_get(uint32_t handle,
                                               uint32_t dir_index,
                                               uint32_t request_value);

/* The supervisor state, into *supstate (not null).
 * Returns: 0 with the state; the errno code of a failed exchange
 * (negative result) or its positive result unchanged, with *supstate 0;
 * the response's non-zero status, with *supstate 0. */
SYSMGRCMI_EXPORT uint32_t sysmgrcmi_supstate_get(uint32_t handle,
                                                 uint32_t *supstate);

/* The two redundancy outputs, into *out1 and *out2 (neither null): asks the
 * local supervisor and, on a switch with two, the peer (a failed peer
 * exchange counts as no peer).
 * Returns: 0 with both outputs written; the errno code of a failed local
 * exchange or its positive result unchanged; SYSMGRCMI_ERR_SYSMGR_FAILED
 * when the local response carries a non-zero status.  On failure the
 * outputs are untouched. */
SYSMGRCMI_EXPORT uint32_t sysmgrcmi_redundancy_mode_get(uint32_t handle,
                                                        uint32_t *out1,
                                                        uint32_t *out2);

/* Sends the two switchover configuration values.
 * Returns: the response's status word (0 when the system manager took
 * them); a failed exchange's non-zero result unchanged (a negative one as
 * its unsigned value: -1 is 0xFFFFFFFF), not an errno code. */
SYSMGRCMI_EXPORT uint32_t sysmgrcmi_set_swover_cfg(uint32_t handle,
                                                   uint32_t cfg1,
                                                   uint32_t cfg2);

/* ---- Core archives ---------------------------------------------------- */

/* The scandir filter of the core directory, exported so that a caller can
 * list the directory as the library does.  It applies the patterns that
 * the last core call left (the process name or pid text, and the id
 * prefix of the module), so its answers depend on that call; before any
 * core call the patterns are empty.  entry must not be null.
 * Returns: 1 when the name is a core archive (contains "tar.gz", not
 * "tar.gz.done") matching the patterns, else 0.
 * As the C library does for readdir and scandir: the symbol filename_select
 * takes the host's default struct dirent; where the large-file struct
 * dirent differs from it (32-bit hosts) and the caller builds with
 * _FILE_OFFSET_BITS=64, the declaration names filename_select64, which
 * takes the large-file layout. */
#if defined(__USE_FILE_OFFSET64) && defined(_DIRENT_MATCHES_DIRENT64) && \
    !_DIRENT_MATCHES_DIRENT64
#define SYSMGRCMI_FILENAME_SELECT64 1
#ifdef __REDIRECT
SYSMGRCMI_EXPORT int __REDIRECT(filename_select, (const struct dirent *entry),
                                filename_select64);
#else
#define filename_select filename_select64
SYSMGRCMI_EXPORT int filename_select(const struct dirent *entry);
#endif
#else
SYSMGRCMI_EXPORT int filename_select(const struct dirent *entry);
#endif

/* GET (mode SYSMGRCMI_CORE_GET): the instance-th archive (1-based) of
 * process proc_name on the module of entity_index.  GETNEXT (mode
 * SYSMGRCMI_CORE_GETNEXT): the archive after the key (entity_index,
 * proc_name, instance) in the walk's order; see Walks above.
 *   handle        the destination handle (see Conventions)
 *   entity_index  the key's module, as the platform's entity index; one
 *                 that names no module is module 0 (GET: NOT_FOUND;
 *                 GETNEXT: the key lies before every other module)
 *   proc_name     the key's process name, not null; GET counts the
 *                 archives whose name contains it anywhere (a loose match)
 *   instance      GET: 1-based, 0 is SYSMGRCMI_ERR_INVALID_ARG; GETNEXT:
 *                 the key's instance, 0 before the process's first archive
 *   mode          SYSMGRCMI_CORE_GET or SYSMGRCMI_CORE_GETNEXT
 *   entry         the answer, not null; written only on success
 * A whole GETNEXT walk hands out every archive it can key and stat
 * exactly once, in the order module, process-name length, process name,
 * catalogue order, and then answers SYSMGRCMI_ERR_NOT_FOUND: over N such
 * archives it ends after N + 1 calls.  It passes over the names it cannot
 * key (no second '_' or no "_log." after the first, a process name of 100
 * bytes or more, a name whose parse would read another module or process
 * name), the archives of modules without an entity index, and the
 * archives that are gone or cannot be followed: those whose status the
 * platform's fileutil_stat_get answers with SYSMGRCMI_ERRNO_CODE(ENOENT)
 * (removed since the listing, a dangling link), SYSMGRCMI_ERRNO_CODE(ELOOP)
 * (a link loop) or SYSMGRCMI_ERRNO_CODE(ENOTDIR) (a link through a file);
 * an answer's instance counts the archives of its process passed over
 * before it, so that the walk goes on after it.  Any other status failure
 * (no permission, an I/O error, a platform's own code) ends the call with
 * that code: the walk stops there, and is not over.
 * GET and GETNEXT take an archive's status on its whole path: an archive
 * whose whole path is longer than the 255 characters of the core path
 * buffer is answered like any other; the buffer then keeps its earlier
 * text (a path is never cut).
 * Returns: 0 with *entry filled and (when it fits) the archive's path in
 * the core path buffer; SYSMGRCMI_ERR_INVALID_ARG for a bad mode, a null
 * argument, or instance 0 in GET mode; SYSMGRCMI_ERR_NOT_FOUND when there
 * is no core directory, no such archive, or (GETNEXT) no archive after the
 * key; an errno code when the directory cannot be listed; the platform's
 * code when the archive's status cannot be read (GETNEXT: other than the
 * three above).  *entry is written only on success. */
SYSMGRCMI_EXPORT uint32_t sysmgrcmi_get_core_entry(
    uint32_t handle, uint32_t entity_index, const char *proc_name,
    uint32_t instance, int32_t mode, sysmgrcmi_core_entry *entry);

/* The path of the archive that the core URI "core://MODULE/PID" names (an
 * archive of module MODULE whose name contains PID's text anywhere: a loose
 * match, so a front end checks the archive's own pid).  A null path_out is
 * SYSMGRCMI_ERR_INVALID_ARG; uri goes to the platform's URI parser as it
 * is, so a null one is the parser's to answer.
 * Returns: 0 with *path_out pointing to the path in the core path buffer;
 * SYSMGRCMI_ERR_MULTIPLE_MATCHES with *path_out set to the alphabetically
 * first match; the URI parser's code when the URI cannot be parsed;
 * SYSMGRCMI_ERR_BAD_URI_SCHEME when the scheme is not "core";
 * SYSMGRCMI_ERR_INVALID_ARG when MODULE or PID does not begin with a
 * decimal digit (no module or no pid given);
 * SYSMGRCMI_ERR_NOT_FOUND when there is no core directory or no match; an
 * errno code when the directory cannot be listed;
 * SYSMGRCMI_ERRNO_CODE(ENAMETOOLONG) when the (first) match's whole path
 * is longer than the 255 characters of the core path buffer (a path is
 * never cut).  Otherwise *path_out is untouched. */
SYSMGRCMI_EXPORT uint32_t sysmgrcmi_core_uri_to_path(uint32_t handle,
                                                     const char *uri,
                                                     const char **path_out);

/* ---- Fabric copy status ----------------------------------------------- */

/* The next entry of the status walk (see Walks above), into *entry;
 * reason_buf receives the entry's reason text cut to reason_buf_len - 1
 * characters and a NUL (the buffer is cleared over its whole length
 * first).  A null reason_buf is taken as one of length 0: nothing is
 * written.  local_swwn is the local switch's WWN.
 * The first call of a walk with no tables loaded removes a leftover
 * /tmp/fscm_status.log (the file itself, never a link's target) and loads
 * /mnt/pss/fabric_copy_r_s_status; the local entry comes from
 * /tmp/cfg_status.log_<vdc>.  Neither status file is written.
 * Returns: 0 with *entry filled; SYSMGRCMI_ERR_NO_MORE_ENTRIES when the
 * walk is over; SYSMGRCMI_ERR_NULL_ENTRY for a null entry;
 * SYSMGRCMI_ERR_TABLES_INCONSISTENT when a new walk finds the tables only
 * partly present (call fscm_status_clean); SYSMGRCMI_ERR_FILE_ABSENT when
 * the local entry is due and its file is missing or empty (then the
 * entry's swwn is already local_swwn and its reason_code 0, and the reason
 * buffer is cleared; the rest is untouched).  A fabric status
 * file that cannot be loaded is not an error: the walk hands out the local
 * entry alone. */
SYSMGRCMI_EXPORT uint32_t fscm_status_next_get(fscm_status_entry *entry,
                                               char *reason_buf,
                                               uint32_t reason_buf_len,
                                               uint64_t local_swwn);

/* Ends a walk: releases the loaded tables and forgets that the local entry
 * was handed out.  May be called at any time, also twice. */
SYSMGRCMI_EXPORT void fscm_status_clean(void);

#ifdef __cplusplus
}
#endif

#endif /* SYSMGRCMI_H */
