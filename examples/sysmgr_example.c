/* Asks the simulated switch the system-manager questions and prints the
 * answers. */
#include <inttypes.h>
#include <stdio.h>

#include "sysmgrcmi.h"

int main(void) {
    uint32_t index, state = 0, out1 = 0, out2 = 0, rc;

    for (index = 0; index < 10; ++index) {
        /* An index without a directory yields NULL, which must not reach %s. */
        const char *path = sysmgrcmi_dir_get(1, index, 0);
        printf("directory %" PRIu32 ": %s\n", index,
               path != NULL ? path : "(none)");
    }
    /* The outputs start at 0, so printing them is defined even if a call fails without writing
       them. */
    rc = sysmgrcmi_supstate_get(1, &state);
    printf("supervisor state: %" PRIu32 " (result 0x%08" PRIX32 ")\n", state,
           rc);
    rc = sysmgrcmi_redundancy_mode_get(1, &out1, &out2);
    printf("redundancy: %" PRIu32 " / %" PRIu32 " (result 0x%08" PRIX32 ")\n",
           out1, out2, rc);
    rc = sysmgrcmi_set_swover_cfg(1, 1, 0);
    printf("switchover configuration: result 0x%08" PRIX32 "\n", rc);
    /* Results are only printed; the exit status is 0 whatever they were. */
    return 0;
}
