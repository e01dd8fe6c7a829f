#include "daemon/static_copy.h"

#include <CLI/CLI.hpp>

#include "plumbing/columns.h"
#include "plumbing/oids.h"
#include "static_table.h"

namespace agentx {
namespace {

// Under swmgmtMIB.99, with the tables' own columns (not part of the MIB).
const Oid kStaticCoreTable = swmgmt_oid({99, 2, 3});
const Oid kStaticFabricTable = swmgmt_oid({99, 3, 3});

bool static_copy = false;

}  // namespace

void add_static_copy_option(CLI::App &app) {
    app.add_flag("--static-copy", static_copy,
                 "also serve in-memory copies of the two tables, taken at "
                 "start, under swmgmtMIB.99 (for the benchmark)");
}

bool register_static_copies(RowSource *cores, RowSource *fabric) {
    if (!static_copy) return true;
    // Like the sources they copy, they live as long as the process.
    auto *core_copy = new StaticSource(cores);
    auto *fabric_copy = new StaticSource(fabric);
    snmp_log(LOG_INFO, "static copies: %zu core rows, %zu fabric rows\n",
             core_copy->size(), fabric_copy->size());
    return register_columns<CoreColumn>("coreTableCopy", kStaticCoreTable,
                                        core_copy) &&
           register_columns<FabricColumn>("fabricTableCopy", kStaticFabricTable,
                                          fabric_copy);
}

}  // namespace agentx
