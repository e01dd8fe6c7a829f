/* File utilities of the platform. */
#ifndef SYSMGRCMI_PLATFORM_FILE_UTIL_H
#define SYSMGRCMI_PLATFORM_FILE_UTIL_H

#include <stdint.h>

#include "sysmgrcmi/platform/wire.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Fills the eleven-word status record of path; 0 on success. */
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
