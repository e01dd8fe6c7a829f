// fscm_status_next_get and fscm_status_clean: the status walk over the
// sorted records with the local switch's entry merged in at its place in
// WWN order.  The walk's cursor is the caller's entry: a zero swwn starts a
// walk, otherwise the walk goes on at its sort_tbl_index + 1.

#include <sys/stat.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "basic/trace.h"
#include "fscm/local_status.h"
#include "fscm/reason_buffer.h"
#include "fscm/status_file_loader.h"
#include "fscm/status_state.h"
#include "fscm/wwn_order.h"
#include "sysmgrcmi.h"
#include "sysmgrcmi/platform/byte_order.h"
#include "sysmgrcmi/platform/file_util.h"
#include "sysmgrcmi/platform/strings_table.h"
#include "sysmgrcmi/platform/wire.h"

namespace sysmgrcmi::fscm {
namespace {

// Hands out the local entry at the position and marks it handed out when
// it is complete.
uint32_t hand_out_local(fscm_status_entry *entry, char *reason_buf,
                        uint32_t reason_buf_len, uint64_t local_swwn,
                        int32_t position) {
    uint32_t result = fill_local_switch_status_entry(
        entry, reason_buf, reason_buf_len, local_swwn, position);
    if (result == 0) iteration_state.local_swwn_returned = 1;
    return result;
}

// The failure reason of record status_tbl_index, or null when it has none:
// no string of that number, or one whose terminating NUL does not lie
// inside the strings area as loaded (the table is not well formed there;
// only the zero guard after the area would end it).  A string the strings
// service keeps outside the loaded block is its own and is taken as it is.
const char *failure_reason(uint32_t status_tbl_index) {
    const IterationState &s = iteration_state;
    if (s.failure_reason_count <= status_tbl_index) return nullptr;
    const char *text =
        sysmgr_strings_get(s.failure_reason_str_tbl, status_tbl_index);
    const auto *area = reinterpret_cast<const char *>(s.failure_reason_str_tbl);
    const uintptr_t at = reinterpret_cast<uintptr_t>(text);
    const uintptr_t begin = reinterpret_cast<uintptr_t>(area);
    const uintptr_t size = s.failure_reason_size;
    if (text == nullptr || at < begin ||
        at - begin >= size + SYSMGR_STRINGS_GUARD)
        return text;
    const size_t room = at - begin < size ? size - (at - begin) : 0;
    if (room == 0 || memchr(text, '\0', room) == nullptr) {
        SYSMGRCMI_TRACE("fscm walk: reason %u not ended inside the area",
                        status_tbl_index);
        return nullptr;
    }
    return text;
}

// The record at walk position `position`, or the local entry when its turn
// comes before that record.
uint32_t fill_curr_status_entry(fscm_status_entry *entry, char *reason_buf,
                                uint32_t reason_buf_len, uint64_t local_swwn,
                                uint32_t status_tbl_index, int32_t position) {
    IterationState &s = iteration_state;
    clear_reason(reason_buf, reason_buf_len);
    const uint8_t *record = status_record(status_tbl_index);
    const uint64_t wwn = wwn_to_host(record + FSCM_RECORD_WWN_OFFSET);

    // A record with the local WWN counts as ordering after the local
    // switch: the local entry goes first, the record at the next call.
    if (wwn_compare_func(local_swwn, wwn) <= 0 && s.local_swwn_returned == 0) {
        SYSMGRCMI_TRACE("fscm walk: local entry before position %d", position);
        return hand_out_local(entry, reason_buf, reason_buf_len, local_swwn,
                              position);
    }

    // A valid record with WWN 0 keeps its WWN and its place in the order,
    // but goes out with the marker's value: handed out as 0 it would restart
    // the walk.
    entry->swwn = wwn != 0 ? wwn : SYSMGRCMI_INVALID_WWN;
    entry->reason_code =
        static_cast<int32_t>(load_be32(record, FSCM_RECORD_REASON_CODE_OFFSET));
    entry->syserr = load_be32(record, FSCM_RECORD_SYSERR_OFFSET);
    entry->sort_tbl_index = position;
    entry->is_local = 0;
    entry->invalid = load_be32(record, FSCM_RECORD_INVALID_OFFSET);
    memcpy(entry->ip_addr, record + FSCM_RECORD_IP_ADDR_OFFSET,
           FSCM_IP_ADDR_SIZE);
    if (const char *reason = failure_reason(status_tbl_index))
        copy_reason(reason_buf, reason_buf_len, reason);
    return 0;
}

uint32_t fill_at(fscm_status_entry *entry, char *reason_buf,
                 uint32_t reason_buf_len, uint64_t local_swwn,
                 int32_t position) {
    return fill_curr_status_entry(entry, reason_buf, reason_buf_len, local_swwn,
                                  iteration_state.sorted_index_tbl[position],
                                  position);
}

// Removes a leftover log from an earlier walk; a link there is removed
// itself, never its target.
void remove_leftover_log() {
    struct stat st;
    if (lstat(FSCM_LEFTOVER_LOG_PATH, &st) != 0) return;
    SYSMGRCMI_TRACE("fscm walk: removing %s", FSCM_LEFTOVER_LOG_PATH);
    (void)fileutil_rm(FSCM_LEFTOVER_LOG_PATH);
    (void)fileutil_fs_sync(FSCM_LEFTOVER_LOG_PATH);
}

uint32_t start_walk(fscm_status_entry *entry, char *reason_buf,
                    uint32_t reason_buf_len, uint64_t local_swwn) {
    IterationState &s = iteration_state;
    if (s.status_tbl == nullptr && s.failure_reason_str_tbl == nullptr) {
        remove_leftover_log();
        uint32_t loaded = build_status_failure_reason_tables();
        if (loaded != 0) {
            SYSMGRCMI_TRACE("fscm walk: load failed (0x%08X), local only",
                            loaded);
            if (s.local_swwn_returned != 0)
                return SYSMGRCMI_ERR_NO_MORE_ENTRIES;
            return hand_out_local(entry, reason_buf, reason_buf_len, local_swwn,
                                  0);
        }
        return fill_at(entry, reason_buf, reason_buf_len, local_swwn, 0);
    }
    if (s.status_tbl == nullptr || s.failure_reason_str_tbl == nullptr ||
        s.sorted_index_tbl == nullptr) {
        SYSMGRCMI_TRACE("fscm walk: tables only partly present");
        return SYSMGRCMI_ERR_TABLES_INCONSISTENT;
    }
    SYSMGRCMI_TRACE("fscm walk: new walk over the loaded tables");
    return fill_at(entry, reason_buf, reason_buf_len, local_swwn, 0);
}

uint32_t continue_walk(fscm_status_entry *entry, char *reason_buf,
                       uint32_t reason_buf_len, uint64_t local_swwn) {
    IterationState &s = iteration_state;
    // 64-bit: sort_tbl_index INT32_MAX moves on without wrapping.
    const int64_t position = int64_t{entry->sort_tbl_index} + 1;
    const int64_t records = s.num_responses;
    if (position >= 0 && position < records && s.sorted_index_tbl != nullptr)
        return fill_at(entry, reason_buf, reason_buf_len, local_swwn,
                       static_cast<int32_t>(position));

    SYSMGRCMI_TRACE("fscm walk: records exhausted at position %lld",
                    static_cast<long long>(position));
    if (s.local_swwn_returned != 0) return SYSMGRCMI_ERR_NO_MORE_ENTRIES;
    // A position outside the walk's range takes the local entry to just
    // after the last record, so the next call finds the records exhausted.
    int64_t local_position = position;
    if (position < 0 || position > records) local_position = records;
    local_position = std::min<int64_t>(local_position, INT32_MAX);
    return hand_out_local(entry, reason_buf, reason_buf_len, local_swwn,
                          static_cast<int32_t>(local_position));
}

}  // namespace
}  // namespace sysmgrcmi::fscm

using namespace sysmgrcmi::fscm;

extern "C" SYSMGRCMI_EXPORT uint32_t
fscm_status_next_get(fscm_status_entry *entry, char *reason_buf,
                     uint32_t reason_buf_len, uint64_t local_swwn) {
    if (entry == nullptr) return SYSMGRCMI_ERR_NULL_ENTRY;
    // A null reason buffer has no room: nothing is written to it.
    if (reason_buf == nullptr) reason_buf_len = 0;
    if (entry->swwn == 0)
        return start_walk(entry, reason_buf, reason_buf_len, local_swwn);
    return continue_walk(entry, reason_buf, reason_buf_len, local_swwn);
}

extern "C" SYSMGRCMI_EXPORT void fscm_status_clean(void) {
    IterationState &s = iteration_state;
    free(s.status_tbl);
    free(s.failure_reason_str_tbl);
    free(s.sorted_index_tbl);
    s = IterationState{};
}
