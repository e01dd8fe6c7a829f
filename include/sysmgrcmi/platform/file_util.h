/* File utilities of the platform. */
#ifndef SYSMGRCMI_PLATFORM_FILE_UTIL_H
#define SYSMGRCMI_PLATFORM_FILE_UTIL_H

#include <stdint.h>

#include "sysmgrcmi/platform/wire.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Fills the eleven-word status record of path, following links; 0 on
 * success.  A failure answers a non-zero result code.  A GETNEXT walk
 * passes over an archive whose status answers SYSMGRCMI_ERRNO_CODE(ENOENT)
 * (nothing at path, a dangling link), SYSMGRCMI_ERRNO_CODE(ELOOP) (a link
 * loop) or SYSMGRCMI_ERRNO_CODE(ENOTDIR) (a link through a file), and a
 * platform answers exactly those codes for those cases; every other code
 * (SYSMGRCMI_ERRNO_CODE(EACCES), SYSMGRCMI_ERRNO_CODE(EIO), a code of the
 * platform's own) ends the walk's call with it. */
uint32_t fileutil_stat_get(const char *path,
                           uint32_t record[FILEUTIL_STAT_WORDS],
                           uint32_t flags);

/* Removes a file. */
uint32_t fileutil_rm(const char *path);

/* Flushes the file system that holds path to storage. */
uint32_t fileutil_fs_sync(const char *path);

#ifdef __cplusplus
}
#endif

#endif
