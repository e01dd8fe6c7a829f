// The fabric status rules both front ends answer by: swmgmt fabric-status
// (its warnings) and watch (fabric-copy-failed), the subagent's fabricTable
// (fabricStatus), its fabric scalars and fabricCopyFailed.  Each rule is
// written here once.
//
// The fabric status file rule.  The file is read for itself, as the
// library's loader reads it, to tell what the status walk cannot:
//   absent      no file, or an empty one (the loader takes an empty file
//               for an absent one);
//   no records  a fabric status file whose record count is 0;
//   unreadable  there, but it does not load: it cannot be opened or read,
//               is no regular file, is not a fabric status file, or its
//               record array or strings area lies outside it;
//   malformed   it loads, but its strings area holds fewer well-formed
//               reasons than records, so that some records' reasons are
//               lost (a record count too high for the file reads the
//               strings area as records, and then so);
//   well formed it loads, with at least as many well-formed reasons as
//               records: the walk looks up reason i for record i alone, so
//               more reasons than records hide nothing.
//
// The failed-switch rule.  A status walk's entry tells a failed copy when
// it is another switch's valid record (not the local switch's own entry,
// and not an invalid record: the invalid-record marker that stands for an
// invalid record's WWN names no switch) whose reason code or result code
// is not 0.  The first failed switch is the first such entry in the walk's
// WWN order.
#pragma once

#include <cstdint>
#include <string>

#include "sysmgrcmi.h"

namespace front_end {

struct FabricFileVerdict {
    enum State { kAbsent, kNoRecords, kUnreadable, kMalformed, kWellFormed };
    State state = kAbsent;
    // kUnreadable because opening or reading failed: its errno code (as a
    // result code); else 0.
    uint32_t code = 0;
    // kUnreadable and kMalformed: what is wrong, as a message's end ("not
    // a fabric status file", "its reasons area is not well formed (3 of 8
    // reasons readable)").
    std::string why;
    // The header's record count, and the well-formed reasons of a file
    // that loads.
    uint32_t records = 0, reasons = 0;
};

// The fabric status file at path judged by the rule above; never blocks on
// a FIFO put at the path.
FabricFileVerdict judge_fabric_file(const char *path);

// Whether a status walk's entry tells a failed copy, by the rule above.
bool copy_failed(const fscm_status_entry &entry);

// The failed copies of one status walk, its entries added in its order.
struct FailedSwitches {
    uint32_t count = 0;
    uint64_t first_wwn = 0;  // 0 while count is 0
    void add(const fscm_status_entry &entry);
};

}  // namespace front_end
