// The supervisor scalars (state and the two redundancy outputs) and the
// system manager's directories as a table by index.
#pragma once

#include <cstdint>

#include "mib_table.h"

namespace agentx {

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
