/*
 * Drains another source once into an ordered map, from which exact and next-row lookups are then
 * answered.
 */
#include "static_table.h"

namespace agentx {

StaticSource::StaticSource(RowSource *source) {
    source->refresh();
    Row row;
    Oid at;
    while (source->after(at.data(), at.size(), &row)) {
        // The row just found is the next key; without this the walk would not advance.
        at = row.index;
        rows_.emplace(at, row);
    }
}

bool StaticSource::exact(const oid *index, size_t len, Row *row) {
    auto it = rows_.find(Oid(index, index + len));
    if (it == rows_.end()) return false;
    *row = it->second;
    return true;
}

bool StaticSource::after(const oid *index, size_t len, Row *row) {
    // Strictly greater, so a row's own index yields its successor.
    auto it = rows_.upper_bound(Oid(index, index + len));
    if (it == rows_.end()) return false;
    *row = it->second;
    return true;
}

}  // namespace agentx
