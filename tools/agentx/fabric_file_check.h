// The fabric status file read for itself, to tell what the status walk
// cannot: why a file that is there gave the walk no switch, and whether
// the strings area of a file that loaded holds one well-formed failure
// reason per record (a record count or offset that does not fit the file
// shows as neither).
#pragma once

#include <cstdint>

namespace agentx {

struct FabricFileCheck {
    enum State {
        kAbsent,      // no file, or an empty one
        kNoRecords,   // a fabric status file of no records
        kWellFormed,  // records, and one well-formed reason for each
        kMalformed,   // records, but the strings area does not fit them
        kUnreadable,  // cannot be opened or read, or not one that loads
    };
    State state = kAbsent;
    // kUnreadable: the errno code (as a result code) when opening or
    // reading the file failed, else 0.
    uint32_t code = 0;
};

FabricFileCheck check_fabric_file(const char *path);

}  // namespace agentx
