/* Texts of result codes. */
#ifndef SYSMGRCMI_PLATFORM_RESULT_TEXT_H
#define SYSMGRCMI_PLATFORM_RESULT_TEXT_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* A NUL-terminated text for a result code; never null. */
const char *syserr2str(uint32_t code);

#ifdef __cplusplus
}
#endif

#endif
