// fcdomain: a null dereference three calls below main.
#include <stddef.h>
#include <stdio.h>

struct principal {
    unsigned domain_id;
};

static struct principal *elected;  // never elected: stays null

__attribute__((noinline)) static void principal_write(unsigned id) {
    elected->domain_id = id;  // the fault
}

__attribute__((noinline)) static void domain_assign(unsigned id) {
    principal_write(id + 1);
}

__attribute__((noinline)) static void domain_start(unsigned id) {
    domain_assign(id * 2);
}

int main(void) {
    domain_start(0x10);
    puts("fcdomain: domain assigned");
    return 0;
}
