// zone: abort() from a failed check (assert) while merging zone sets.
#include <assert.h>
#include <stdio.h>

#define ZONE_LIMIT 8

__attribute__((noinline)) static void zone_check(unsigned members) {
    assert(members <= ZONE_LIMIT);  // the fault
}

__attribute__((noinline)) static unsigned zone_merge(unsigned a, unsigned b) {
    zone_check(a + b);
    return a + b;
}

int main(void) {
    printf("zone: %u members\n", zone_merge(5, 7));
    return 0;
}
