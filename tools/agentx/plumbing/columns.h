// Each table's columns (mibs/SWMGMT-MIB.txt), named once: a table serves
// its columns kFirst..kLast (the index columns before kFirst are not
// accessible), and a row's cells are built and read by these names.
#pragma once

#include <initializer_list>
#include <utility>
#include <vector>

#include "plumbing/mib_table.h"

namespace agentx {

// dirTable (dirEntry).
enum class DirColumn : unsigned {
    kIndex = 1,
    kPath,
    kFirst = kPath,
    kLast = kPath,
};

// coreTable (coreEntry): corePidIndex and coreTieBreak lie between the
// accessible columns, not accessible.
enum class CoreColumn : unsigned {
    kEntityIndex = 1,
    kProcessName,
    kInstance,
    kModule,
    kPid,
    kTaken,
    kPath,
    kProcessText,
    kPidIndex,
    kTieBreak,
    kArchiveSize,
    kSignature,
    kFirst = kInstance,
    kLast = kSignature,
};

// coreProcessTable (coreProcessEntry).
enum class CoreProcessColumn : unsigned {
    kEntityIndex = 1,
    kName,
    kModule,
    kText,
    kCount,
    kSize,
    kFirstTaken,
    kLastTaken,
    kLooping,
    kFirst = kModule,
    kLast = kLooping,
};

// coreSignatureTable (coreSignatureEntry).
enum class CoreSignatureColumn : unsigned {
    kSignature = 1,
    kCount,
    kProcesses,
    kFirstTaken,
    kLastTaken,
    kTopFrame,
    kLooping,
    kFirst = kCount,
    kLast = kLooping,
};

// fabricTable (fabricEntry): fabricWwnIndex and fabricWwnTwin, after the
// accessible columns, are not accessible.
enum class FabricColumn : unsigned {
    kPosition = 1,
    kWwn,
    kAddressType,
    kAddress,
    kLocal,
    kValid,
    kReasonCode,
    kResultCode,
    kReasonText,
    kWwnIndex,
    kWwnTwin,
    kFirst = kWwn,
    kLast = kReasonText,
};

// The column's number, as its OID names it.
template <typename Column>
constexpr unsigned column_number(Column c) {
    return static_cast<unsigned>(c);
}

// A row's cells: each column kFirst..kLast given its value by name, the
// columns not given not accessible.
template <typename Column>
std::vector<Value> cells_of(
    std::initializer_list<std::pair<Column, Value>> values) {
    std::vector<Value> cells(column_number(Column::kLast) -
                             column_number(Column::kFirst) + 1);
    for (const auto &[column, value] : values)
        cells.at(column_number(column) - column_number(Column::kFirst)) = value;
    return cells;
}

// The row's cell of the column.
template <typename Column>
const Value &cell(const Row &row, Column c) {
    return row.cells.at(column_number(c) - column_number(Column::kFirst));
}
template <typename Column>
Value &cell(Row &row, Column c) {
    return row.cells.at(column_number(c) - column_number(Column::kFirst));
}

// Registers the table whose columns are Column at table_oid, as
// register_table does.
template <typename Column>
bool register_columns(const char *name, const Oid &table_oid,
                      RowSource *source) {
    return register_table(name, table_oid, column_number(Column::kFirst),
                          column_number(Column::kLast), source);
}

}  // namespace agentx
