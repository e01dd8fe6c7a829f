/* Strings table service: a self-contained block of NUL-terminated strings
 * numbered from 0, carried byte for byte in messages and files. */
#ifndef SYSMGRCMI_PLATFORM_STRINGS_TABLE_H
#define SYSMGRCMI_PLATFORM_STRINGS_TABLE_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Zero bytes that must follow a table whose bytes come from outside (a file,
 * a message) for the readers below never to read past them, however
 * malformed the table is.  Readers count only well-formed strings. */
#define SYSMGR_STRINGS_GUARD 16u

/* Prepares an empty table for num_strings strings in a block of size
 * bytes. */
uint32_t sysmgr_strings_init(void *tbl, uint32_t num_strings, uint32_t size);

/* Number of strings in the table. */
uint32_t sysmgr_strings_num_strings_get(const void *tbl);

/* String number index; callers ask only for indexes below the count. */
const char *sysmgr_strings_get(const void *tbl, uint32_t index);

#ifdef __cplusplus
}
#endif

#endif
