// The supervisor scalars (state and the two redundancy outputs: the
// redundancy mode, a number, and the peer's state) and the system manager's
// directories as a table by index.
#pragma once

#include <cstdint>

#include "plumbing/mib_table.h"

namespace agentx {

// A supervisor's state as SwmgmtSupervisorState carries it: an INTEGER of
// the system manager's own number, whether the MIB names it or not (a
// number above INT32_MAX as its 32 bits read as signed).
Value supervisor_state_value(uint32_t state);

class SupervisorScalar : public ScalarSource {
public:
    enum What { kState, kRedundancyMode, kPeerState };
    SupervisorScalar(uint32_t handle, What what)
        : handle_(handle), what_(what) {}
    bool value(Value *value) override;

private:
    uint32_t handle_;
    What what_;
};

class DirectorySource : public RowSource {
public:
    static constexpr uint32_t kLastIndex = 63;
    explicit DirectorySource(uint32_t handle) : handle_(handle) {}
    bool exact(const oid *index, size_t len, Row *row) override;
    bool after(const oid *index, size_t len, Row *row) override;

private:
    bool row_at(uint32_t dir_index, Row *row);
    uint32_t handle_;
};

}  // namespace agentx
