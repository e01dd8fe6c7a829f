// snmpd: a crash inside a function of libswutil, the switch's own shared
// library, for a GET of an index past the table's end.
#include <stdio.h>

#include "swutil.h"

__attribute__((noinline)) static int agent_handle_get(unsigned index) {
    return swutil_table_lookup(swutil_default_table(), index);
}

int main(void) {
    printf("snmpd: %d\n", agent_handle_get(1));
    printf("snmpd: %d\n", agent_handle_get(7));  // crashes in libswutil
    return 0;
}
