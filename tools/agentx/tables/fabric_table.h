// The fabric copy status table: the status walk taken whole, one row per
// switch indexed by its WWN and its count among the rows of that WWN, kept
// until the fabric status file or the local status file changes (for at
// most a few seconds while they are not settled), and looked at anew at most
// once per request.  The status says how the walk went and what the fabric
// status file, read for itself, holds.
#pragma once

#include <sys/types.h>

#include <ctime>
#include <string>
#include <vector>

#include "common/fabric_status.h"
#include "plumbing/mib_table.h"

namespace agentx {

class FabricSource : public RowSource {
public:
    // A walk is kept while neither file changes, for at most kKeepSeconds
    // unless both were settled when it was taken (unchanged for
    // front_end::kFabricTableSettleSeconds by then): a later change then stamps
    // them anew on any clock tick or time-stamp granularity up to that, so
    // their unchanged stamps vouch for the walk, and a long walk of the table
    // takes the status walk once rather than every few seconds.
    static constexpr int kKeepSeconds = 5;

    explicit FabricSource(uint64_t local_wwn) : local_wwn_(local_wwn) {}

    void refresh() override;
    bool exact(const oid *index, size_t len, Row *row) override;
    bool after(const oid *index, size_t len, Row *row) override;
    uint64_t reading_id() const override { return walks_; }

    // fabricStatus and fabricStatusCode as the MIB defines them.
    enum Status {
        kOk = 1,
        kLocalOnly = 2,
        kWalkFailed = 3,
        kFileUnreadable = 4,
        kFileMalformed = 5,
    };
    Status status() const { return status_; }
    uint32_t status_code() const { return status_code_; }
    // The rows of the walk served, in its order.
    const std::vector<Row> &rows() const { return rows_; }
    // The failed copies of that walk (fabricFailedSwitches,
    // fabricFirstFailedWwn), by the failed-switch rule.
    const front_end::FailedSwitches &failures() const { return failures_; }

private:
    struct FileStamp {
        bool present = false;
        dev_t dev = 0;
        ino_t ino = 0;
        off_t size = 0;
        struct timespec mtime {
        }, ctime{};
        bool operator==(const FileStamp &o) const;
        // Absent, or last changed kFabricTableSettleSeconds or more before
        // now.
        bool settled(const struct timespec &now) const;
    };
    static FileStamp stamp_of(const std::string &path);
    // The walk and the file's check; false when either file changed while
    // they were taken.
    bool take_walk();

    uint64_t local_wwn_;
    bool taken_once_ = false;
    bool taken_settled_ = false;  // both files settled when it was taken
    struct timespec taken_ {};
    FileStamp fabric_stamp_, local_stamp_;
    std::vector<Row> rows_;
    front_end::FailedSwitches failures_;
    // rows_'s places in the order of their indexes, for GET and GETNEXT.
    std::vector<size_t> by_index_;
    Status status_ = kOk;
    uint32_t status_code_ = 0;
    uint64_t walks_ = 0;  // counts the walks served
};

}  // namespace agentx
