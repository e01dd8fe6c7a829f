// libswutil: a shared library of the switch's own that its daemons link.
// swutil_table_lookup follows a table's bucket chain without checking that
// the bucket exists, so a key past the table's end crashes inside it.
#include "swutil.h"

#include <stddef.h>

struct swutil_entry {
    unsigned key;
    int value;
    struct swutil_entry *next;
};

struct swutil_table {
    unsigned buckets;
    struct swutil_entry **heads;
};

static struct swutil_entry entries[2] = {{0, 10, NULL}, {1, 20, NULL}};
static struct swutil_entry *heads[2] = {&entries[0], &entries[1]};
static struct swutil_table table = {2, heads};

struct swutil_table *swutil_default_table(void) {
    return &table;
}

int swutil_table_lookup(const struct swutil_table *t, unsigned key) {
    // The fault: a missing bucket (here a null head) is read through.
    const struct swutil_entry *e = key < t->buckets ? t->heads[key] : NULL;
    while (e->key != key) e = e->next;  // the fault
    return e->value;
}
