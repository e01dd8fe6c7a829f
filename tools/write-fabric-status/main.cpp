// write-fabric-status: writes a fabric status file from its text
// description, as the switch's copy component would.

#include <cstdio>
#include <cstring>

#include "sysmgrsim.h"

int main(int argc, char **argv) {
    if (argc == 2 &&
        (strcmp(argv[1], "--help") == 0 || strcmp(argv[1], "-h") == 0)) {
        printf(
            "usage: write-fabric-status DESCRIPTION OUTPUT\n\n"
            "Writes the fabric status file OUTPUT (normally\n"
            "/mnt/pss/fabric_copy_r_s_status) from DESCRIPTION, one switch "
            "per\n"
            "line: WWN IP REASON-CODE SYSERR INVALID [REASON].\n");
        return 0;
    }
    if (argc != 3) {
        fprintf(
            stderr,
            "write-fabric-status: expected DESCRIPTION OUTPUT (try --help)\n");
        return 2;
    }
    char error[512];
    if (sim_write_fabric_status(argv[1], argv[2], error, sizeof error) != 0) {
        fprintf(stderr, "write-fabric-status: %s\n", error);
        return 1;
    }
    return 0;
}
