/* URI parser: splits a URI into the strings table of a typed buffer. */
#ifndef SYSMGRCMI_PLATFORM_URI_PARSER_H
#define SYSMGRCMI_PLATFORM_URI_PARSER_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Parses uri into buf; 0 on success, otherwise a result code. */
uint32_t uriparse_parse(const char *uri, void *buf, uint32_t flags);

/* Parts of the parsed URI as NUL-terminated text. */
const char *uriparse_scheme_get(const void *buf);
const char *uriparse_host_get(const void *buf);
const char *uriparse_path_get(const void *buf);

#ifdef __cplusplus
}
#endif

#endif
