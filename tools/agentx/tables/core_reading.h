// One reading of the core directory: the library's whole GETNEXT walk and
// one listing of the directory (front_end::CoreDirectory, the exact lookup
// swmgmt uses) for each row's path, made into the core table's rows, sorted
// by index, with what coreStatus, coreStatusCode and corePassedOver say of
// it; and from the same rows the archives' total and coreProcessTable's
// rows (front_end::group_cores, as swmgmt's cores --group).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "plumbing/mib_table.h"
#include "tables/tie_breaks.h"

namespace agentx {

struct CoreReading {
    // coreStatus as the MIB defines it.
    enum Status {
        kOk = 1,
        kNoCoreDirectory = 2,
        kCallFailed = 3,
        kPartial = 4,
        kChanging = 5,
    };
    Status status = kOk;
    uint32_t code = 0;         // coreStatusCode: the failed call's result
    uint32_t passed_over = 0;  // corePassedOver
    // Whether the reading may be kept while the directory does not change:
    // not after a failure, nor when the walk passed over an archive it could
    // have keyed (its status may be readable again without any change in
    // the directory, a link's target appearing, say).
    bool keepable = false;
    std::vector<Row> rows;  // by index, as OIDs order
    // For each row, in the same order: its archive's path ("" for none),
    // process name and time taken, which its crash signature is grouped by.
    struct Archive {
        std::string path, process;
        uint32_t taken = 0;
    };
    std::vector<Archive> archives;
    // The bytes of the rows' archives (those with a path), and the
    // coreProcessTable rows, by index.
    uint64_t total_bytes = 0;
    std::vector<Row> processes;

    static CoreReading no_directory();
};

// Reads the core directory at path (the system manager's, present).
CoreReading read_core_directory(uint32_t handle, const std::string &path,
                                TieBreaks &ties);

}  // namespace agentx
