// Fabric status file bytes through whole status walks.  The input gives the
// fabric status file, the local status file and the caller's arguments; the
// target predicts every call's answer from its own reading of the file
// format and the walk rules, and checks the library against it: each call's
// result, the entry it leaves and every byte of the reason buffer, for a
// walk after fscm_status_clean, a second one after fscm_status_clean, a new
// walk without it, and a continuing call from an arbitrary cursor.  No
// descriptor or block may outlive fscm_status_clean.
//
// Input: a 15-byte prefix, the local status file, then the fabric status
// file.
//   0       flags: 1 local status file present, 2 fabric status file
//           present, 4 a leftover /tmp/fscm_status.log
//   1       length of the local status file's text
//   2       reason buffer length
//   3..10   local switch WWN, big-endian (0 stands for 1: a caller never
//           passes the walk-start value as its own WWN)
//   11..14  cursor position of the stray continuing call, big-endian

#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "fscm/status_state.h"
#include "fuzz_support.h"
#include "sysmgrcmi.h"
#include "sysmgrcmi/platform/byte_order.h"
#include "sysmgrcmi/platform/strings_table.h"
#include "sysmgrcmi/platform/wire.h"

namespace {
uint32_t be32(const uint8_t *p) {
    return sysmgrcmi::load_be32(p, 0);
}
uint64_t be64(const uint8_t *p) {
    return sysmgrcmi::load_be64(p, 0);
}
}  // namespace

// Allocations above 64 MiB fail instead of aborting the run: a header may
// claim gigabytes, and the loader's answer to a failed allocation is part
// of what is checked.
extern "C" const char *__asan_default_options() {
    return "allocator_may_return_null=1:max_allocation_size_mb=64";
}

namespace {

constexpr char kFabricPath[] = FSCM_FABRIC_STATUS_PATH;
constexpr char kLocalPath[] = FSCM_LOCAL_STATUS_PREFIX "1";
constexpr char kLeftoverPath[] = FSCM_LEFTOVER_LOG_PATH;
constexpr size_t kPrefix = 15;
constexpr uint64_t kMaxAllocation = uint64_t{64} << 20;
constexpr uint64_t kMarkerValue = SYSMGRCMI_INVALID_WWN;
constexpr uint32_t kReservedValue = 0x5EC0DE5E;
constexpr size_t kCanaryBytes = 16;
constexpr char kCanary = '\x7E';

struct Input {
    bool local_file, fabric_file, leftover;
    std::string local_text;
    uint32_t reason_len;
    uint64_t local_swwn;
    int32_t stray_position;
    const uint8_t *fabric;
    size_t fabric_size;
};

// One record as the walk hands it out.
struct Record {
    uint64_t wwn;  // after marking
    uint32_t reason_code, syserr, invalid;
    uint8_t ip[20];
    uint32_t file_index;
};

// What loading the fabric status file leaves behind.
struct Tables {
    enum State { kNone, kStatusOnly, kBoth, kLoaded } state = kNone;
    uint32_t num_responses = 0;
    std::vector<Record> sorted;        // WWN order, when loaded
    std::vector<std::string> reasons;  // by file index, when loaded
};

uint64_t reversed(uint64_t v) {
    return __builtin_bswap64(v);
}

// WWN order: the numeric order of the byte-reversed values.
int order(uint64_t a, uint64_t b) {
    uint64_t ra = reversed(a), rb = reversed(b);
    return (ra > rb) - (ra < rb);
}

Tables load(const Input &in) {
    Tables t;
    if (!in.fabric_file || in.fabric_size < FSCM_HEADER_SIZE) return t;
    const uint8_t *f = in.fabric;
    const uint64_t size = in.fabric_size;
    if (be32(f + FSCM_HEADER_MAGIC_OFFSET) != FSCM_MAGIC ||
        be32(f + FSCM_HEADER_VERSION_OFFSET) > FSCM_NEWEST_VERSION)
        return t;
    const uint64_t array_offset = be32(f + FSCM_HEADER_ARRAY_OFFSET_OFFSET),
                   end_offset = be32(f + FSCM_HEADER_END_OFFSET_OFFSET);
    t.num_responses = be32(f + FSCM_HEADER_COUNT_OFFSET);
    const uint64_t n = t.num_responses;
    const uint64_t array_size = n * FSCM_RECORD_SIZE;
    if (n == 0 || array_size > UINT32_MAX || array_size > kMaxAllocation)
        return t;
    t.state = Tables::kStatusOnly;
    if (array_offset + array_size > size) return t;
    const uint64_t strings_offset = array_offset + array_size;
    if (end_offset < strings_offset) return t;
    const uint64_t strings_size = end_offset - strings_offset;
    if (strings_size + SYSMGR_STRINGS_GUARD > kMaxAllocation) return t;
    t.state = Tables::kBoth;
    if (end_offset > size) return t;
    t.state = Tables::kLoaded;

    std::vector<uint8_t> strings(f + strings_offset, f + end_offset);
    strings.resize(strings.size() + SYSMGR_STRINGS_GUARD, 0);
    const uint32_t count = sysmgr_strings_num_strings_get(strings.data());
    for (uint32_t i = 0; i < n; ++i) {
        const uint8_t *r = f + array_offset + FSCM_RECORD_SIZE * uint64_t{i};
        Record rec{};
        rec.invalid = be32(r + FSCM_RECORD_INVALID_OFFSET);
        rec.wwn = rec.invalid == FSCM_RECORD_INVALID
                      ? kMarkerValue
                      : be64(r + FSCM_RECORD_WWN_OFFSET);
        rec.reason_code = be32(r + FSCM_RECORD_REASON_CODE_OFFSET);
        rec.syserr = be32(r + FSCM_RECORD_SYSERR_OFFSET);
        memcpy(rec.ip, r + FSCM_RECORD_IP_ADDR_OFFSET, FSCM_IP_ADDR_SIZE);
        rec.file_index = i;
        t.sorted.push_back(rec);
        // A string whose NUL lies beyond the area (only the guard ends it)
        // is no reason.
        std::string reason;
        if (i < count) {
            const char *text = sysmgr_strings_get(strings.data(), i);
            const auto at = static_cast<size_t>(
                text - reinterpret_cast<const char *>(strings.data()));
            if (at < strings_size &&
                memchr(text, '\0', strings_size - at) != nullptr)
                reason = text;
        }
        t.reasons.push_back(reason);
    }
    std::stable_sort(t.sorted.begin(), t.sorted.end(),
                     [](const Record &a, const Record &b) {
                         return order(a.wwn, b.wwn) < 0;
                     });
    return t;
}

// The walk as the caller sees it, run over the predicted tables.
class Model {
public:
    explicit Model(const Input &in) : in_(in) {}

    void clean() {
        tables_ = Tables{};
        local_returned_ = false;
    }

    // The answer to fscm_status_next_get(entry, buf, reason_len, local).
    uint32_t call(fscm_status_entry &e, std::vector<char> &buf) {
        if (e.swwn == 0) {
            if (tables_.state == Tables::kNone) {
                tables_ = load(in_);
                if (tables_.state != Tables::kLoaded) {
                    if (local_returned_) return SYSMGRCMI_ERR_NO_MORE_ENTRIES;
                    return local(e, buf, 0);
                }
                return fill(e, buf, 0);
            }
            if (tables_.state != Tables::kLoaded)
                return SYSMGRCMI_ERR_TABLES_INCONSISTENT;
            return fill(e, buf, 0);
        }
        const int64_t position = int64_t{e.sort_tbl_index} + 1;
        const int64_t records = tables_.num_responses;
        if (position >= 0 && position < records &&
            tables_.state == Tables::kLoaded)
            return fill(e, buf, static_cast<int32_t>(position));
        if (local_returned_) return SYSMGRCMI_ERR_NO_MORE_ENTRIES;
        int64_t at = position < 0 || position > records ? records : position;
        return local(e, buf,
                     static_cast<int32_t>(std::min<int64_t>(at, INT32_MAX)));
    }

    const Tables &tables() const { return tables_; }
    bool local_returned() const { return local_returned_; }

private:
    void clear(std::vector<char> &buf) const {
        std::fill(buf.begin(), buf.begin() + in_.reason_len, '\0');
    }
    void copy(std::vector<char> &buf, const char *text) const {
        if (in_.reason_len > 0)
            snprintf(buf.data(), in_.reason_len, "%s", text);
    }

    uint32_t fill(fscm_status_entry &e, std::vector<char> &buf, int32_t p) {
        clear(buf);
        const Record &r = tables_.sorted[static_cast<size_t>(p)];
        if (order(in_.local_swwn, r.wwn) <= 0 && !local_returned_)
            return local(e, buf, p);
        e.swwn = r.wwn != 0 ? r.wwn : kMarkerValue;
        e.reason_code = static_cast<int32_t>(r.reason_code);
        e.syserr = r.syserr;
        e.sort_tbl_index = p;
        e.is_local = 0;
        e.invalid = r.invalid;
        memcpy(e.ip_addr, r.ip, 20);
        copy(buf, tables_.reasons[r.file_index].c_str());
        return 0;
    }

    uint32_t local(fscm_status_entry &e, std::vector<char> &buf, int32_t p) {
        e.swwn = in_.local_swwn;
        e.reason_code = 0;
        clear(buf);
        if (!in_.local_file || in_.local_text.empty())
            return SYSMGRCMI_ERR_FILE_ABSENT;
        // The first line as fgets reads it: at most 62 characters, up to
        // and with its newline; as text it ends at its first NUL.
        std::string line = in_.local_text.substr(0, 62);
        if (size_t nl = line.find('\n'); nl != std::string::npos)
            line.resize(nl + 1);
        const char *text = line.c_str();
        copy(buf, text);
        e.syserr = strncasecmp(text, "success", 7) == 0
                       ? 0
                       : SYSMGRCMI_ERR_LOCAL_COPY_FAILED;
        e.sort_tbl_index = static_cast<int32_t>(int64_t{p} - 1);
        e.is_local = 1;
        e.invalid = 0;
        memset(e.ip_addr, 0, sizeof e.ip_addr);
        local_returned_ = true;
        return 0;
    }

    const Input &in_;
    Tables tables_;
    bool local_returned_ = false;
};

// One call of the library against the model, from the same entry.
uint32_t checked_call(Model &model, const Input &in, fscm_status_entry &e) {
    std::vector<char> buf(in.reason_len + kCanaryBytes, kCanary);
    std::vector<char> expected_buf = buf;
    fscm_status_entry expected = e;
    const uint32_t expected_result = model.call(expected, expected_buf);

    const uint32_t result =
        fscm_status_next_get(&e, buf.data(), in.reason_len, in.local_swwn);
    FUZZ_CHECK(result == expected_result);
    FUZZ_CHECK(memcmp(&e, &expected, sizeof e) == 0);
    FUZZ_CHECK(buf == expected_buf);

    // The invariants of a filled entry, whatever the model says.
    if (result == 0) {
        FUZZ_CHECK(e.swwn != 0);
        FUZZ_CHECK(e.sort_tbl_index >= -1);
        FUZZ_CHECK(e.is_local <= 1);
        FUZZ_CHECK(e.reserved == kReservedValue);
    }
    if (in.reason_len > 0)
        FUZZ_CHECK(memchr(buf.data(), '\0', in.reason_len) != nullptr ||
                   std::all_of(buf.begin(), buf.begin() + in.reason_len,
                               [](char c) { return c == kCanary; }));
    return result;
}

// A walk from a zero entry: at most one call per record, one for the local
// entry and the one that ends it.
void checked_walk(Model &model, const Input &in) {
    fscm_status_entry e{};
    e.reserved = kReservedValue;
    uint32_t result = checked_call(model, in, e);
    const size_t records = model.tables().state == Tables::kLoaded
                               ? model.tables().sorted.size()
                               : 0;
    size_t calls = 1;
    while (result == 0) {
        FUZZ_CHECK(calls < records + 2);
        result = checked_call(model, in, e);
        ++calls;
    }
    // A walk that is over stays over.
    if (result == SYSMGRCMI_ERR_NO_MORE_ENTRIES)
        FUZZ_CHECK(checked_call(model, in, e) == SYSMGRCMI_ERR_NO_MORE_ENTRIES);
}

Input parse_input(const uint8_t *data, size_t size) {
    Input in{};
    const uint8_t flags = data[0];
    in.local_file = (flags & 1) != 0;
    in.fabric_file = (flags & 2) != 0;
    in.leftover = (flags & 4) != 0;
    in.reason_len = data[2];
    in.local_swwn = be64(data + 3);
    if (in.local_swwn == 0) in.local_swwn = 1;
    in.stray_position = static_cast<int32_t>(be32(data + 11));
    const size_t local_len = std::min<size_t>(data[1], size - kPrefix);
    in.local_text.assign(reinterpret_cast<const char *>(data + kPrefix),
                         local_len);
    in.fabric = data + kPrefix + local_len;
    in.fabric_size = size - kPrefix - local_len;
    return in;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    fuzz_support::enter_sandbox_or_die();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size < kPrefix) return 0;
    const Input in = parse_input(data, size);

    unlink(kFabricPath);
    unlink(kLocalPath);
    unlink(kLeftoverPath);
    if (in.fabric_file)
        fuzz_support::write_bytes(kFabricPath, in.fabric, in.fabric_size);
    if (in.local_file)
        fuzz_support::write_bytes(kLocalPath, in.local_text.data(),
                                  in.local_text.size());
    if (in.leftover) fuzz_support::write_bytes(kLeftoverPath, "log\n", 4);

    const size_t fds = fuzz_support::open_fd_count();
    Model model(in);
    fscm_status_clean();

    // A walk from the unloaded state removes the leftover log, and the load
    // leaves the tables that its failing step leaves.
    checked_walk(model, in);
    const auto &s = sysmgrcmi::fscm::iteration_state;
    const Tables &t = model.tables();
    FUZZ_CHECK(s.num_responses == t.num_responses);
    FUZZ_CHECK((s.status_tbl != nullptr) == (t.state >= Tables::kStatusOnly));
    FUZZ_CHECK((s.failure_reason_str_tbl != nullptr) ==
               (t.state >= Tables::kBoth));
    FUZZ_CHECK((s.sorted_index_tbl != nullptr) == (t.state == Tables::kLoaded));
    struct stat st;
    FUZZ_CHECK(lstat(kLeftoverPath, &st) != 0);
    FUZZ_CHECK(fuzz_support::open_fd_count() == fds);

    // After fscm_status_clean the same files give the same walk.
    fscm_status_clean();
    model.clean();
    checked_walk(model, in);

    // A new walk without fscm_status_clean: the loaded tables again, the
    // local entry not again; partial tables refuse it.
    checked_walk(model, in);

    // A continuing call from any cursor stays inside the tables.
    fscm_status_entry stray{};
    stray.swwn = 1;
    stray.sort_tbl_index = in.stray_position;
    stray.reserved = kReservedValue;
    checked_call(model, in, stray);

    fscm_status_clean();
    FUZZ_CHECK(s.status_tbl == nullptr && s.failure_reason_str_tbl == nullptr &&
               s.sorted_index_tbl == nullptr && s.num_responses == 0 &&
               s.local_swwn_returned == 0);
    FUZZ_CHECK(fuzz_support::open_fd_count() == fds);
    return 0;
}
