/*
 * Answers SNMP requests about the archives in the system manager's core directory: a row for each
 * archive, tables grouped by process and by crash signature, and scalars for sizes, space and
 * counts. They all lean on one CoreSource, whose refresh() does its work once per request and must
 * run before the lookups and getters. There read() watches the directory to tell whether the last
 * reading still holds and takes a new one if not, then apply_signatures() fills in the signature
 * cells and rebuilds the signature rows. reading_id_ moves on with each new set of rows.
 */
#include "tables/core_table.h"

#include <sys/stat.h>

#include <algorithm>
#include <map>
#include <set>

#include "common/core_groups.h"
#include "common/core_space.h"
#include "common/safe_text.h"
#include "plumbing/columns.h"
#include "plumbing/encoding.h"
#include "plumbing/oids.h"
#include "sysmgrcmi.h"
#include "sysmgrcmi/platform/wire.h"

namespace agentx {

namespace {

// Readings taken for one request while the directory changes under them;
// the last is served, as changing.
constexpr int kReadings = 3;

// path is filled as soon as the system manager names a directory, even if present stays false. st
// counts only when present is true; read() takes the directory's device and inode from it.
struct Located {
    bool present = false;
    std::string path;
    struct stat st {};
};

// The core directory the system manager names, when it is one.
Located locate(uint32_t handle) {
    Located at;
    const char *dir = sysmgrcmi_dir_get(handle, SYSMGR_DIR_CORE, 0);
    if (dir == nullptr) return at;
    at.path = dir;
    // A path of SYSMGRCMI_DIR_PATH_SIZE bytes or more counts as no directory, as does one that is
    // not a directory. stat follows links, so a link to a directory passes, with its target's
    // device and inode.
    at.present = at.path.size() < SYSMGRCMI_DIR_PATH_SIZE &&
                 stat(at.path.c_str(), &at.st) == 0 && S_ISDIR(at.st.st_mode);
    return at;
}

// Refreshes through the shared CoreSource, so that a request for this scalar and for table rows
// gets both from one reading.
struct PassedOverScalar : ScalarSource {
    CoreSource *cores;
    explicit PassedOverScalar(CoreSource *c) : cores(c) {}
    bool value(Value *v) override {
        cores->refresh();
        *v = Value::unsigned32(cores->passed_over());
        return true;
    }
};

// The first row of rows whose index is exactly (exact) or after key.
bool find_row(const std::vector<Row> &rows, const oid *index, size_t len,
              bool exact, Row *row) {
    const Oid key(index, index + len);
    // Both searches need rows sorted by index. With rows 1.5 and 1.5.2 and the key 1.5, exact
    // finds the first and after the second. An empty key orders before any longer index, so after
    // then starts at the first row.
    auto it = exact
                  ? std::lower_bound(
                        rows.begin(), rows.end(), key,
                        [](const Row &r, const Oid &k) { return r.index < k; })
                  : std::upper_bound(
                        rows.begin(), rows.end(), key,
                        [](const Oid &k, const Row &r) { return k < r.index; });
    if (it == rows.end() || (exact && it->index != key)) return false;
    *row = *it;
    return true;
}

// Leaves reading_id() at 0, so each column's lookup searches the rows again; that costs a binary
// search, not another reading of the directory.
struct ProcessSource : RowSource {
    CoreSource *cores;
    explicit ProcessSource(CoreSource *c) : cores(c) {}
    void refresh() override { cores->refresh(); }
    bool exact(const oid *index, size_t len, Row *row) override {
        return find_row(cores->processes(), index, len, true, row);
    }
    bool after(const oid *index, size_t len, Row *row) override {
        return find_row(cores->processes(), index, len, false, row);
    }
};

struct TotalSizeScalar : ScalarSource {
    CoreSource *cores;
    explicit TotalSizeScalar(CoreSource *c) : cores(c) {}
    bool value(Value *v) override {
        cores->refresh();
        *v = Value::unsigned32(front_end::kib_of(cores->total_bytes()));
        return true;
    }
};

// The file system's space is read at each request: it changes with files
// outside the core directory too.
struct FileSystemScalar : ScalarSource {
    CoreSource *cores;
    bool total;
    FileSystemScalar(CoreSource *c, bool t) : cores(c), total(t) {}
    bool value(Value *v) override {
        cores->refresh();
        // Stays 0, and is answered as 0, when there is no core directory or its space cannot be
        // read.
        uint64_t bytes = 0;
        if (!cores->directory().empty())
            if (auto space = front_end::file_system_space(cores->directory()))
                bytes = total ? space->total_bytes : space->free_bytes;
        *v = Value::unsigned32(front_end::kib_of(bytes));
        return true;
    }
};

struct SignatureTableSource : RowSource {
    CoreSource *cores;
    explicit SignatureTableSource(CoreSource *c) : cores(c) {}
    void refresh() override { cores->refresh(); }
    bool exact(const oid *index, size_t len, Row *row) override {
        return find_row(cores->signature_rows(), index, len, true, row);
    }
    bool after(const oid *index, size_t len, Row *row) override {
        return find_row(cores->signature_rows(), index, len, false, row);
    }
};

struct PendingScalar : ScalarSource {
    CoreSource *cores;
    explicit PendingScalar(CoreSource *c) : cores(c) {}
    bool value(Value *v) override {
        cores->refresh();
        *v = Value::unsigned32(cores->signatures_pending());
        return true;
    }
};

}  // namespace

// The caller's pointer keeps the table source, which must outlive the registration, while the
// scalar's source belongs to its registration. The first failure ends the chain with false and
// undoes nothing registered before it.
bool register_core_signatures(CoreSource *cores,
                              std::unique_ptr<RowSource> &signature_table) {
    signature_table = std::make_unique<SignatureTableSource>(cores);
    return register_columns<CoreSignatureColumn>("coreSignatureTable",
                                                 kCoreSignatureTable,
                                                 signature_table.get()) &&
           register_scalar("coreSignaturesPending", kCoreSignaturesPending,
                           new PendingScalar(cores));
}

bool register_core_space(CoreSource *cores,
                         std::unique_ptr<RowSource> &process_table) {
    process_table = std::make_unique<ProcessSource>(cores);
    return register_columns<CoreProcessColumn>(
               "coreProcessTable", kCoreProcessTable, process_table.get()) &&
           register_scalar("coreTotalSize", kCoreTotalSize,
                           new TotalSizeScalar(cores)) &&
           register_scalar("coreFsFree", kCoreFsFree,
                           new FileSystemScalar(cores, false)) &&
           register_scalar("coreFsTotal", kCoreFsTotal,
                           new FileSystemScalar(cores, true));
}

ScalarSource *CoreSource::passed_over_scalar() {
    // Belongs to its registration.
    return new PassedOverScalar(this);
}

void CoreSource::refresh() {
    // The asker is this object, not the table or scalar that called, so the first of them in a
    // request does the work and the others share its result.
    if (!first_ask_in_request(this)) return;
    read();
    apply_signatures();
}

void CoreSource::apply_signatures() {
    if (signatures_ == nullptr) return;
    // The paths are handed over once per reading, not at each request.
    if (wanted_reading_ != reading_id_) {
        std::vector<std::string> paths;
        paths.reserve(reading_.archives.size());
        for (const CoreReading::Archive &a : reading_.archives)
            paths.push_back(a.path);
        signatures_->want(paths);
        wanted_reading_ = reading_id_;
    }
    // Nothing to do when the rows already carry the answers of this generation; otherwise the
    // cells and groups are all rebuilt.
    if (applied_reading_ == reading_id_ &&
        applied_generation_ == signatures_->generation())
        return;
    struct Group {
        std::string signature, top_frame;
        std::set<std::string> processes;
        std::vector<uint32_t> times;
        uint32_t newest = 0;
    };
    std::map<std::string, Group> groups;
    for (size_t i = 0; i < reading_.rows.size(); ++i) {
        const CoreReading::Archive &a = reading_.archives[i];
        const front_end::SignatureAnswer *known =
            a.path.empty() ? nullptr : signatures_->answer(a.path);
        const std::string sig = known ? known->signature : std::string();
        cell(reading_.rows[i], CoreColumn::kSignature) = Value::octets(sig);
        // An archive without a path, an answer or a signature keeps an empty cell and joins no
        // group. Past this line known is not null.
        if (sig.empty()) continue;
        Group &g = groups[sig];
        // The group shows the top frame of its newest archive. For times 100, 300, 300 in row
        // order, the second 300 wins.
        if (g.times.empty() || a.taken >= g.newest) {
            g.newest = a.taken;
            g.top_frame = known->top_frame;
        }
        g.processes.insert(a.process);
        g.times.push_back(a.taken);
    }
    signature_rows_.clear();
    for (const auto &[sig, g] : groups) {
        Row row;
        row.index.push_back(sig.size());
        // unsigned char keeps bytes from 0x80 up at 128 to 255; a signed char would turn into a
        // huge sub-identifier. A signature "ab" is indexed 2.97.98.
        for (unsigned char c : sig) row.index.push_back(c);
        const auto [first, last] =
            std::minmax_element(g.times.begin(), g.times.end());
        using C = CoreSignatureColumn;
        row.cells = cells_of<C>({
            {C::kCount, Value::unsigned32(g.times.size())},
            {C::kProcesses, Value::unsigned32(g.processes.size())},
            {C::kFirstTaken, Value::octets(date_and_time(*first))},
            {C::kLastTaken, Value::octets(date_and_time(*last))},
            {C::kTopFrame,
             Value::octets(front_end::table_text(g.top_frame).text)},
            {C::kLooping, Value::truth(front_end::is_looping(
                              g.times, front_end::LoopRule{}))},
        });
        signature_rows_.push_back(std::move(row));
    }
    // An OCTET STRING index orders by its length first, as std::map's
    // keys of one length do.
    std::sort(signature_rows_.begin(), signature_rows_.end(),
              [](const Row &a, const Row &b) { return a.index < b.index; });
    // Cells changed, so a row found under the old number must not answer the next column. The new
    // number is also noted as wanted and applied: if 7 becomes 8 here, the next request neither
    // asks for the paths again nor rebuilds.
    ++reading_id_;
    wanted_reading_ = applied_reading_ = reading_id_;
    applied_generation_ = signatures_->generation();
}

void CoreSource::read() {
    // Each pass locates the directory again, since it may have been replaced or removed during the
    // pass before.
    for (int reading = 1;; ++reading) {
        const Located at = locate(handle_);
        directory_ = at.present ? at.path : std::string();
        if (!at.present) {
            watch_.stop();
            reading_ = CoreReading::no_directory();
            ++reading_id_;
            kept_ = false;
            return;
        }
        const dev_t dev = at.st.st_dev;
        const ino_t ino = at.st.st_ino;
        // The watch is set, and its queue emptied, before the reading: a
        // change during the reading is still to be read after it.
        if (watch_.watching(at.path, dev, ino)) {
            // changed() comes first so that it runs even when kept_ is false: it empties the
            // queue, and old events would make the coming reading look disturbed.
            if (!watch_.changed() && kept_) return;
        } else {
            (void)watch_.start(at.path, dev, ino);
        }
        // Cleared before the reading: the events are already consumed, so if the reading threw,
        // the next request would otherwise see no change and serve the old rows.
        kept_ = false;
        CoreReading r = read_core_directory(handle_, at.path, ties_);
        const bool watched = watch_.watching(at.path, dev, ino);
        const bool settled = watched && !watch_.changed();
        // Without a watch a repeat could not show that the directory was quiet, so the first
        // reading is served. With one, a disturbed reading is repeated until the third.
        if (settled || !watched || reading == kReadings) {
            // A failed call keeps its own status and code, which say more than kChanging.
            if (watched && !settled && r.status != CoreReading::kCallFailed) {
                r.status = CoreReading::kChanging;
                r.code = 0;
                r.passed_over = 0;
            }
            // An unwatched or disturbed reading is served for this request only.
            kept_ = settled && r.keepable;
            reading_ = std::move(r);
            ++reading_id_;
            return;
        }
    }
}

bool CoreSource::exact(const oid *index, size_t len, Row *row) {
    return find_row(reading_.rows, index, len, true, row);
}

bool CoreSource::after(const oid *index, size_t len, Row *row) {
    return find_row(reading_.rows, index, len, false, row);
}

}  // namespace agentx
