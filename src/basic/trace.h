// Trace points.  Each asks trace_stream_get for a stream and writes one line
// only when it gets one; this build has no trace stream, so a trace point
// costs one inlined null test and writes nothing.
#pragma once

#include <cstdio>

namespace sysmgrcmi {

inline FILE *trace_stream_get() {
    return nullptr;
}
inline void trace_stream_release(FILE *) {}

// Writes "<local time> " and the formatted text as one line.
void trace_write(FILE *stream, const char *format, ...)
    __attribute__((format(printf, 2, 3)));

}  // namespace sysmgrcmi

#define SYSMGRCMI_TRACE(...)                                         \
    do {                                                             \
        if (FILE *trace_stream_ = ::sysmgrcmi::trace_stream_get()) { \
            ::sysmgrcmi::trace_write(trace_stream_, __VA_ARGS__);    \
            ::sysmgrcmi::trace_stream_release(trace_stream_);        \
        }                                                            \
    } while (0)
