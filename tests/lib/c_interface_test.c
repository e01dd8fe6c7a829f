/* The interface from C99: the header compiles with pedantic errors, its
 * records have their fields, and the shared library answers through the
 * simulated platform. */
#include <stdio.h>
#include <string.h>

#include "sysmgrcmi.h"

/* Runs a fixed series of checks that count failures in one shared counter and carry on, so a
   single run can report several on stderr before main turns the count into the exit status. */
static int failures;

static void check(int ok, const char *what) {
    if (!ok) {
        fprintf(stderr, "FAILED: %s\n", what);
        ++failures;
    }
}

int main(void) {
    sysmgrcmi_core_entry core;
    fscm_status_entry status;
    const char *dir;
    /* Starts at a value other than the expected 5, so the check below passes only if the call
       writes its output. */
    uint32_t state = 99;

    memset(&core, 0, sizeof core);
    memset(&status, 0, sizeof status);
    check(sizeof core.proc_name == 100, "proc_name has 100 bytes");
    check(SYSMGRCMI_PROC_NAME_SIZE == sizeof core.proc_name &&
              SYSMGRCMI_DIR_PATH_SIZE == 100 && SYSMGRCMI_CORE_PATH_SIZE == 256,
          "the sizes' macros");
    check(sizeof status.ip_addr == 20, "ip_addr has 20 bytes");
    check(SYSMGRCMI_ERRNO_CODE(2) == SYSMGRCMI_ERR_NOT_FOUND,
          "errno code of ENOENT");
    check(SYSMGRCMI_CORE_GET == 1 && SYSMGRCMI_CORE_GETNEXT == 2,
          "mode values");

    dir = sysmgrcmi_dir_get(1, 6, 0);
    /* The null test must stay first: strcmp on a null pointer is undefined. */
    check(dir != NULL && strcmp(dir, "/var/sysmgr/core") == 0,
          "core directory from the simulated system manager");
    check(sysmgrcmi_supstate_get(1, &state) == SYSMGRCMI_SUCCESS && state == 5,
          "supervisor state");
    /* Gives 1 however many checks failed, since a raw count of 256 would be cut to exit status 0. */
    return failures == 0 ? 0 : 1;
}
