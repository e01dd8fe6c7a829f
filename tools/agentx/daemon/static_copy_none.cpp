// A build without the benchmarks: no static copies.

#include "daemon/static_copy.h"

namespace agentx {

void add_static_copy_option(CLI::App &) {}

bool register_static_copies(RowSource *, RowSource *) {
    return true;
}

}  // namespace agentx
