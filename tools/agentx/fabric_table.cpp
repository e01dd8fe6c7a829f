/*
 * Answers the fabric table from rows held in memory, filled by a walk of the status library.
 * refresh() compares the stamps of the two status files with those noted before the last walk and
 * calls take_walk() when the rows may be out of date; exact() and after() look up what is there
 * and read no file. A row's index is its place in the walk, counted from 1, so it can name another
 * switch after the next walk. Rows, status and status code are set by the same walk and describe
 * the same moment.
 */
#include "fabric_table.h"

#include <sys/stat.h>

#include <cstring>

#include "encoding.h"
#include "fabric_file_check.h"
#include "sysmgrcmi.h"
#include "sysmgrcmi/platform/sysmgr_common.h"
#include "sysmgrcmi/platform/wire.h"
#include "toolbox/reason_text.h"

namespace agentx {

namespace {

// The library ends every walk; this only guards the subagent.
constexpr size_t kMaxSwitches = 10000000;
constexpr size_t kReasonSize = 256;
// Walks taken for one refresh while the files change under them.
constexpr int kTakes = 3;

std::string local_status_path() {
    return FSCM_LOCAL_STATUS_PREFIX + std::to_string(sysmgrcmn_vdc_id_get());
}

}  // namespace

bool FabricSource::FileStamp::operator==(const FileStamp &o) const {
    return present == o.present && dev == o.dev && ino == o.ino &&
           size == o.size && mtime.tv_sec == o.mtime.tv_sec &&
           mtime.tv_nsec == o.mtime.tv_nsec && ctime.tv_sec == o.ctime.tv_sec &&
           ctime.tv_nsec == o.ctime.tv_nsec;
}

// True once the file's latest change is old enough that a further write would get a different
// time; until then equal stamps do not prove equal contents. With a change at 10.9 s and now at
// 13.1 s the count is 13 - 10 - 1 = 2 whole seconds.
bool FabricSource::FileStamp::settled(const struct timespec &now) const {
    if (!present) return true;
    const struct timespec &last =
        ctime.tv_sec > mtime.tv_sec ||
                (ctime.tv_sec == mtime.tv_sec && ctime.tv_nsec > mtime.tv_nsec)
            ? ctime
            : mtime;
    // now - last >= kSettledSeconds, counted in whole seconds.
    return now.tv_sec - last.tv_sec - (now.tv_nsec < last.tv_nsec ? 1 : 0) >=
           kSettledSeconds;
}

FabricSource::FileStamp FabricSource::stamp_of(const std::string &path) {
    FileStamp s;
    struct stat st {};
    if (stat(path.c_str(), &st) != 0) return s;
    s.present = true;
    s.dev = st.st_dev;
    s.ino = st.st_ino;
    s.size = st.st_size;
    s.mtime = st.st_mtim;
    s.ctime = st.st_ctim;
    return s;
}

void FabricSource::refresh() {
    if (!first_ask_in_request(this)) return;
    const std::string local_path = local_status_path();
    struct timespec now {};
    (void)clock_gettime(CLOCK_MONOTONIC, &now);
    // Rows from settled files stand as long as the stamps match; rows from a file changed just
    // before the walk are also retaken after kKeepSeconds. That age runs on the monotonic clock,
    // so setting the system time does not stretch it.
    if (taken_once_ && stamp_of(FSCM_FABRIC_STATUS_PATH) == fabric_stamp_ &&
        stamp_of(local_path) == local_stamp_ &&
        (taken_settled_ || now.tv_sec - taken_.tv_sec < kKeepSeconds))
        return;
    // A walk and a check that saw one state of both files; after a few
    // tries, the last.
    for (int tries = 0; tries < kTakes; ++tries) {
        struct timespec wall {};
        (void)clock_gettime(CLOCK_REALTIME, &wall);
        // Stamped before the walk, so that a change during it shows as a difference afterwards, or
        // at the next refresh when the tries have run out.
        fabric_stamp_ = stamp_of(FSCM_FABRIC_STATUS_PATH);
        local_stamp_ = stamp_of(local_path);
        taken_settled_ =
            fabric_stamp_.settled(wall) && local_stamp_.settled(wall);
        const bool whole = take_walk();
        if (whole && stamp_of(FSCM_FABRIC_STATUS_PATH) == fabric_stamp_ &&
            stamp_of(local_path) == local_stamp_)
            break;
    }
    taken_ = now;
    taken_once_ = true;
    ++walks_;
}

// Returns whether the rows and the separate check of the file agree: records in the file go with
// at least one non-local row, no usable records with none. False makes refresh() try again.
bool FabricSource::take_walk() {
    rows_.clear();
    // A walk starts from unloaded tables, so that it reads the file anew and
    // hands the local entry out.
    fscm_status_clean();
    fscm_status_entry entry{};
    char reason[kReasonSize];
    uint32_t rc = SYSMGRCMI_SUCCESS;
    bool fabric_row = false;
    for (size_t n = 0; n < kMaxSwitches; ++n) {
        rc = fscm_status_next_get(&entry, reason, sizeof reason, local_wwn_);
        if (rc != SYSMGRCMI_SUCCESS) break;
        const InetAddress address = inet_address(entry.ip_addr);
        Row row;
        row.index = {rows_.size() + 1};
        row.cells = {
            Value::octets(wwn_octets(entry.swwn)),
            Value::integer32(address.type),
            Value::octets(address.bytes),
            Value::truth(entry.is_local != 0),
            Value::truth(entry.invalid != FSCM_RECORD_INVALID),
            Value::integer32(entry.reason_code),
            Value::unsigned32(entry.syserr),
            Value::octets(std::string(sysmgrcmi::reason_line(
                std::string_view(reason, strnlen(reason, sizeof reason))))),
        };
        fabric_row = fabric_row || entry.is_local == 0;
        rows_.push_back(std::move(row));
    }
    fscm_status_clean();
    if (rc != SYSMGRCMI_ERR_NO_MORE_ENTRIES) {
        // The rows handed out before the failure stay; the status says why
        // the walk ended there.
        status_ = kWalkFailed;
        // Success here means the loop stopped at kMaxSwitches; a failed walk must not report a
        // success code.
        status_code_ =
            rc == SYSMGRCMI_SUCCESS ? SYSMGRCMI_ERR_NO_MORE_ENTRIES : rc;
        return true;
    }
    const FabricFileCheck file = check_fabric_file(FSCM_FABRIC_STATUS_PATH);
    status_code_ = 0;
    switch (file.state) {
        case FabricFileCheck::kAbsent:
        case FabricFileCheck::kNoRecords:
            status_ = kLocalOnly;
            return !fabric_row;
        case FabricFileCheck::kUnreadable:
            status_ = kFileUnreadable;
            status_code_ = file.code;
            return !fabric_row;
        case FabricFileCheck::kMalformed:
            status_ = kFileMalformed;
            return fabric_row;
        case FabricFileCheck::kWellFormed:
            break;
    }
    status_ = kOk;
    return fabric_row;
}

bool FabricSource::exact(const oid *index, size_t len, Row *row) {
    if (len != 1 || index[0] == 0 || index[0] > rows_.size()) return false;
    *row = rows_[index[0] - 1];
    return true;
}

// With three rows, an empty index or 0 gives row 1, 2 and 2.7 both give row 3, and 3 gives none.
// Comparing before adding 1 keeps the largest sub-identifier from wrapping round.
bool FabricSource::after(const oid *index, size_t len, Row *row) {
    // Rows after position p (and after p.anything) start at p + 1.
    size_t next = len == 0 ? 1 : 0;
    if (len > 0) {
        if (index[0] >= rows_.size()) return false;
        next = index[0] + 1;
    }
    if (next == 0 || next > rows_.size()) return false;
    *row = rows_[next - 1];
    return true;
}

}  // namespace agentx
