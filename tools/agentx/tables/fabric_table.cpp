#include "tables/fabric_table.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstring>
#include <map>

#include "common/fabric_status.h"
#include "common/settle_times.h"
#include "plumbing/columns.h"
#include "plumbing/encoding.h"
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

// A row's index: the WWN's eight bytes, one sub-identifier each, and the
// row's count (from 1) among the walk's rows of that WWN.
Oid row_index(const std::string &wwn, uint32_t twin) {
    Oid index;
    for (const char c : wwn) index.push_back(static_cast<u_char>(c));
    index.push_back(twin);
    return index;
}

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

bool FabricSource::FileStamp::settled(const struct timespec &now) const {
    if (!present) return true;
    const struct timespec &last =
        ctime.tv_sec > mtime.tv_sec ||
                (ctime.tv_sec == mtime.tv_sec && ctime.tv_nsec > mtime.tv_nsec)
            ? ctime
            : mtime;
    // now - last >= front_end::kFabricTableSettleSeconds, counted in whole
    // seconds.
    return now.tv_sec - last.tv_sec - (now.tv_nsec < last.tv_nsec ? 1 : 0) >=
           front_end::kFabricTableSettleSeconds;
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
    if (taken_once_ && stamp_of(FSCM_FABRIC_STATUS_PATH) == fabric_stamp_ &&
        stamp_of(local_path) == local_stamp_ &&
        (taken_settled_ || now.tv_sec - taken_.tv_sec < kKeepSeconds))
        return;
    // A walk and a check that saw one state of both files; after a few
    // tries, the last.
    for (int tries = 0; tries < kTakes; ++tries) {
        struct timespec wall {};
        (void)clock_gettime(CLOCK_REALTIME, &wall);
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
    by_index_.resize(rows_.size());
    for (size_t i = 0; i < rows_.size(); ++i) by_index_[i] = i;
    std::sort(by_index_.begin(), by_index_.end(), [this](size_t a, size_t b) {
        return rows_[a].index < rows_[b].index;
    });
    ++walks_;
}

bool FabricSource::take_walk() {
    rows_.clear();
    // A walk starts from unloaded tables, so that it reads the file anew and
    // hands the local entry out.
    fscm_status_clean();
    fscm_status_entry entry{};
    char reason[kReasonSize];
    uint32_t rc = SYSMGRCMI_SUCCESS;
    bool fabric_row = false;
    std::map<uint64_t, uint32_t> seen;  // rows so far of each WWN
    failures_ = {};
    for (size_t n = 0; n < kMaxSwitches; ++n) {
        rc = fscm_status_next_get(&entry, reason, sizeof reason, local_wwn_);
        if (rc != SYSMGRCMI_SUCCESS) break;
        const InetAddress address = inet_address(entry.ip_addr);
        const std::string wwn = wwn_octets(entry.swwn);
        Row row;
        row.index = row_index(wwn, ++seen[entry.swwn]);
        using C = FabricColumn;
        row.cells = cells_of<C>({
            {C::kWwn, Value::octets(wwn)},
            {C::kAddressType, Value::integer32(address.type)},
            {C::kAddress, Value::octets(address.bytes)},
            {C::kLocal, Value::truth(entry.is_local != 0)},
            {C::kValid, Value::truth(entry.invalid != FSCM_RECORD_INVALID)},
            {C::kReasonCode, Value::integer32(entry.reason_code)},
            {C::kResultCode, Value::unsigned32(entry.syserr)},
            {C::kReasonText,
             Value::octets(std::string(sysmgrcmi::reason_line(
                 std::string_view(reason, strnlen(reason, sizeof reason)))))},
        });
        fabric_row = fabric_row || entry.is_local == 0;
        failures_.add(entry);
        rows_.push_back(std::move(row));
    }
    fscm_status_clean();
    if (rc != SYSMGRCMI_ERR_NO_MORE_ENTRIES) {
        // The rows handed out before the failure stay; the status says why
        // the walk ended there.
        status_ = kWalkFailed;
        status_code_ =
            rc == SYSMGRCMI_SUCCESS ? SYSMGRCMI_ERR_NO_MORE_ENTRIES : rc;
        return true;
    }
    // fabricStatus by the fabric status file rule (fabric_status.h); a walk
    // that disagrees with the check saw another file and is taken again.
    using V = front_end::FabricFileVerdict;
    const V file = front_end::judge_fabric_file(FSCM_FABRIC_STATUS_PATH);
    status_code_ = 0;
    switch (file.state) {
        case V::kAbsent:
        case V::kNoRecords:
            status_ = kLocalOnly;
            return !fabric_row;
        case V::kUnreadable:
            status_ = kFileUnreadable;
            status_code_ = file.code;
            return !fabric_row;
        case V::kMalformed:
            status_ = kFileMalformed;
            return fabric_row;
        case V::kWellFormed:
            break;
    }
    status_ = kOk;
    return fabric_row;
}

bool FabricSource::exact(const oid *index, size_t len, Row *row) {
    const Oid key(index, index + len);
    auto it = std::lower_bound(
        by_index_.begin(), by_index_.end(), key,
        [this](size_t i, const Oid &k) { return rows_[i].index < k; });
    if (it == by_index_.end() || rows_[*it].index != key) return false;
    *row = rows_[*it];
    return true;
}

bool FabricSource::after(const oid *index, size_t len, Row *row) {
    const Oid key(index, index + len);
    auto it = std::upper_bound(
        by_index_.begin(), by_index_.end(), key,
        [this](const Oid &k, size_t i) { return k < rows_[i].index; });
    if (it == by_index_.end()) return false;
    *row = rows_[*it];
    return true;
}

}  // namespace agentx
