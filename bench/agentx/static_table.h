// A table held in memory, served by the same framework as the switch's
// tables: the benchmark's measure of what the framework itself costs.
#pragma once

#include <map>

#include "plumbing/mib_table.h"

namespace agentx {

class StaticSource : public RowSource {
public:
    // A copy of every row that source serves now, walked with after().
    explicit StaticSource(RowSource *source);
    bool exact(const oid *index, size_t len, Row *row) override;
    bool after(const oid *index, size_t len, Row *row) override;
    size_t size() const { return rows_.size(); }

private:
    std::map<Oid, Row> rows_;
};

}  // namespace agentx
