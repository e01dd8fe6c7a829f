/* Preloaded into a front end by front_end_options_test.py: appends the
 * destination handle of every messaging exchange, one decimal line each, to
 * the file HANDLE_RECORD names, and passes the exchange on to the platform
 * (the next definition, the simulated platform's). */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include "sysmgrcmi/platform/messaging.h"

typedef int32_t local_exchange(uint32_t, uint32_t, void *, void **, uint32_t *,
                               uint32_t, uint32_t, uint32_t, uint32_t,
                               uint32_t);
typedef int32_t remote_exchange(uint32_t, uint32_t, void *, void **, uint32_t *,
                                uint32_t, uint32_t, uint32_t, uint32_t,
                                uint32_t, uint32_t);

static void record(uint32_t handle) {
    const char *path = getenv("HANDLE_RECORD");
    if (path == NULL) return;
    int fd = open(path, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0) return;
    char line[16];
    int n = snprintf(line, sizeof line, "%u\n", (unsigned)handle);
    if (write(fd, line, (size_t)n) != n) {
        /* a short record fails the test's comparison */
    }
    (void)close(fd);
}

static void *next(const char *name) {
    void *f = dlsym(RTLD_NEXT, name);
    if (f == NULL) abort();
    return f;
}

int32_t cmi_req_resp(uint32_t msg_code, uint32_t msg_kind, void *req,
                     void **resp, uint32_t *len, uint32_t arg6, uint32_t arg7,
                     uint32_t arg8, uint32_t handle, uint32_t timeout) {
    local_exchange *f;
    void *p = next("cmi_req_resp");
    memcpy(&f, &p, sizeof f);
    record(handle);
    return f(msg_code, msg_kind, req, resp, len, arg6, arg7, arg8, handle,
             timeout);
}

int32_t cmi_remote_req_resp(uint32_t msg_code, uint32_t msg_kind, void *req,
                            void **resp, uint32_t *len, uint32_t arg6,
                            uint32_t arg7, uint32_t arg8, uint32_t node,
                            uint32_t handle, uint32_t timeout) {
    remote_exchange *f;
    void *p = next("cmi_remote_req_resp");
    memcpy(&f, &p, sizeof f);
    record(handle);
    return f(msg_code, msg_kind, req, resp, len, arg6, arg7, arg8, node, handle,
             timeout);
}
