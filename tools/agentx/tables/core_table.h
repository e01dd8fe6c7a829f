// The core archive table: one row per archive the library's GETNEXT walk
// hands out, indexed by entity index, process name, pid and a tie-break
// (core_reading.h), so that an index names one archive for as long as it
// lies in the core directory.  The whole table is one reading of the
// directory, kept while an inotify watch on it reports nothing and read
// anew otherwise, at most once per request: every request, status scalars
// included, is answered from one reading.
#pragma once

#include <memory>

#include <cstdint>
#include <string>

#include "plumbing/mib_table.h"
#include "tables/core_reading.h"
#include "tables/directory_watch.h"
#include "tables/signature_source.h"

namespace agentx {

class CoreSource : public RowSource {
public:
    CoreSource(uint32_t handle, SignatureSource *signatures)
        : handle_(handle), signatures_(signatures) {}

    void refresh() override;
    bool exact(const oid *index, size_t len, Row *row) override;
    bool after(const oid *index, size_t len, Row *row) override;
    uint64_t reading_id() const override { return reading_id_; }

    // coreStatus, coreStatusCode and corePassedOver of the reading served.
    using Status = CoreReading::Status;
    Status status() const { return reading_.status; }
    uint32_t status_code() const { return reading_.code; }
    uint32_t passed_over() const { return reading_.passed_over; }
    // The rows of the reading served, by index.
    const std::vector<Row> &rows() const { return reading_.rows; }

    // The corePassedOver scalar, refreshed as the table is.
    ScalarSource *passed_over_scalar();

    // coreProcessTable's rows and the archives' total, of the reading
    // served; the core directory's path ("" when there is none).
    const std::vector<Row> &processes() const { return reading_.processes; }
    uint64_t total_bytes() const { return reading_.total_bytes; }
    const std::string &directory() const { return directory_; }
    // coreSignatureTable's rows and coreSignaturesPending, of the reading
    // served and the signatures known.
    const std::vector<Row> &signature_rows() const { return signature_rows_; }
    uint32_t signatures_pending() const {
        return signatures_ ? signatures_->pending() : 0;
    }

private:
    void read();
    // The signatures known put into the rows and their table.
    void apply_signatures();
    uint32_t handle_;
    DirectoryWatch watch_;
    TieBreaks ties_;
    CoreReading reading_;
    bool kept_ = false;        // reading_ holds while the watch reports nothing
    uint64_t reading_id_ = 0;  // counts the readings served
    std::string directory_;
    SignatureSource *signatures_;
    std::vector<Row> signature_rows_;
    uint64_t wanted_reading_ = 0;      // the reading last handed to want()
    uint64_t applied_reading_ = 0;     // and the last one filled
    uint64_t applied_generation_ = 0;  // with the answers of this generation
};

// Registers coreProcessTable, coreTotalSize, coreFsFree and coreFsTotal,
// each refreshed as the core table is.  The table's source is made into
// process_table, which must outlive its registration; the scalars' sources
// belong to their registrations.
bool register_core_space(CoreSource *cores,
                         std::unique_ptr<RowSource> &process_table);

// Registers coreSignatureTable and coreSignaturesPending, refreshed as the
// core table is; the table's source is made into signature_table.
bool register_core_signatures(CoreSource *cores,
                              std::unique_ptr<RowSource> &signature_table);

}  // namespace agentx
