/*
 * Stamps and writes one trace line; ctime_r's text ends in a newline, so only its first 24
 * characters are printed.
 */
#include "basic/trace.h"

#include <cstdarg>
#include <ctime>

namespace sysmgrcmi {

void trace_write(FILE *stream, const char *format, ...) {
    time_t now = time(nullptr);
    char stamp[26] = {};
    ctime_r(&now, stamp);
    fprintf(stream, "<%.24s> ", stamp);
    va_list args;
    va_start(args, format);
    vfprintf(stream, format, args);
    va_end(args);
    fputc('\n', stream);
}

}  // namespace sysmgrcmi
