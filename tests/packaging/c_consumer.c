/* A C99 front end built against an installed prefix through pkg-config
 * alone: the library answers through the simulated platform, which the
 * program steers through the platform's own header. */
#include <stdio.h>
#include <string.h>

#include "sysmgrcmi.h"
#include "sysmgrsim.h"

#if !defined(_FILE_OFFSET_BITS) || _FILE_OFFSET_BITS != 64
#error "the sysmgrcmi package's flags must select the large-file interfaces"
#endif
#if !defined(_TIME_BITS) || _TIME_BITS != 64
#error "the sysmgrcmi package's flags must select the 64-bit time interfaces"
#endif

static int failures;

static void check(int ok, const char *what) {
    if (!ok) {
        fprintf(stderr, "FAILED: %s\n", what);
        ++failures;
    }
}

static int core_dir_is(const char *expected) {
    const char *dir = sysmgrcmi_dir_get(1, 6, 0);
    return dir != NULL && strcmp(dir, expected) == 0;
}

int main(void) {
    uint32_t state = 99;

    check(core_dir_is("/var/sysmgr/core"), "default core directory");
    check(sysmgrcmi_supstate_get(1, &state) == SYSMGRCMI_SUCCESS && state == 5,
          "supervisor state 5");
    sim_set_directory(6, "/srv/cores");
    check(core_dir_is("/srv/cores"), "core directory set on the platform");
    sim_reset();
    check(core_dir_is("/var/sysmgr/core"), "core directory after reset");
    if (failures == 0) puts("c consumer: ok");
    return failures == 0 ? 0 : 1;
}
