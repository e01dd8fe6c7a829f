// libswutil's interface.
#pragma once

// Left incomplete, so callers handle tables only through pointers.
struct swutil_table;

struct swutil_table *swutil_default_table(void);
int swutil_table_lookup(const struct swutil_table *t, unsigned key);
