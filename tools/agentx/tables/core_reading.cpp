#include "tables/core_reading.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <map>

#include "common/core_directory.h"
#include "common/core_groups.h"
#include "common/core_space.h"
#include "common/core_walk.h"
#include "common/passed_over.h"
#include "common/safe_text.h"
#include "plumbing/columns.h"
#include "plumbing/encoding.h"
#include "sysmgrcmi.h"

namespace agentx {

namespace {

// The longest process name the walk hands out; longer ones it cannot key.
constexpr size_t kMaxWalkName = sizeof(sysmgrcmi_core_entry{}.proc_name) - 1;
constexpr size_t kUnlistedWalkBound = 100000000;

struct Record {
    sysmgrcmi_core_entry entry;
    std::string name;   // the process name
    std::string path;   // "" when no single archive is this row's
    uint64_t size = 0;  // of the archive at path
};

// The library's whole GETNEXT walk.  0 when it ended as a walk ends, else
// the result code it ended on; outgrew when it handed out more answers than
// bound (the directory grew under it, or a walk that does not end).
uint32_t walk(uint32_t handle, size_t bound, std::vector<Record> &records,
              bool &outgrew) {
    const front_end::WalkEnd end = front_end::walk_core_entries(
        handle, bound, [&](const sysmgrcmi_core_entry &answer) {
            sysmgrcmi_core_entry e = answer;
            e.proc_name[sizeof e.proc_name - 1] = '\0';
            records.push_back(
                {e, std::string(front_end::process_of(e)), {}, 0});
        });
    outgrew = end.kind == front_end::WalkEnd::kEndless;
    return end.kind == front_end::WalkEnd::kFailed ? end.code : 0;
}

// Each record's path: the exact lookup's answer, kept only when that
// archive's time is still the record's and no other record has it too, so
// that a path is never another archive's (a name only the walk reads may
// share its module, process and pid with one the lookup reads).
void find_paths(const front_end::CoreDirectory &dir,
                std::vector<Record> &records) {
    std::map<std::string, size_t> claimed;
    for (Record &r : records) {
        const std::optional<std::string> path = dir.path_of(r.entry);
        if (!path) continue;
        struct stat st {};
        if (stat(path->c_str(), &st) != 0 ||
            static_cast<uint32_t>(st.st_mtime) != r.entry.file_stat_value)
            continue;
        r.path = *path;
        r.size = st.st_size > 0 ? static_cast<uint64_t>(st.st_size) : 0;
        ++claimed[r.path];
    }
    for (Record &r : records)
        if (!r.path.empty() && claimed[r.path] > 1) {
            r.path.clear();
            r.size = 0;
        }
}

// The archives of the listing that no row is, by the rule both front ends
// count by (front_end::WalkCoverage).  keyable counts those the walk could
// have keyed (a process name under 100 bytes).
uint32_t passed_over(uint32_t handle, const front_end::CoreDirectory &dir,
                     const std::vector<Record> &records, uint32_t &keyable) {
    front_end::WalkCoverage coverage(dir);
    for (const Record &r : records) coverage.handed_out(r.entry);
    const std::vector<size_t> missed = coverage.passed_over(handle);
    keyable = 0;
    for (size_t i : missed)
        if (dir.archive(i).process.size() <= kMaxWalkName) ++keyable;
    return static_cast<uint32_t>(missed.size());
}

// How each record is told apart within its group, for its tie-break.
std::vector<TieBreaks::Archive> archives_of(
    const std::vector<Record> &records) {
    std::vector<TieBreaks::Archive> out;
    std::map<std::string, uint32_t> pathless;  // per group and time
    for (const Record &r : records) {
        const sysmgrcmi_core_entry &e = r.entry;
        std::string group = std::to_string(e.entity_index) + "/" +
                            std::to_string(static_cast<uint32_t>(e.pid)) + "/" +
                            r.name;
        if (!r.path.empty()) {
            out.push_back({std::move(group),
                           {0, std::string(front_end::base_name(r.path))}});
            continue;
        }
        char time[16];
        (void)snprintf(time, sizeof time, "%010u", e.file_stat_value);
        const uint32_t place = pathless[group + "@" + time]++;
        out.push_back({std::move(group),
                       {1, std::string(time) + "#" + std::to_string(place)}});
    }
    return out;
}

Row row_of(const Record &r, uint32_t tie_break) {
    const sysmgrcmi_core_entry &e = r.entry;
    Row row;
    append_core_index(e.entity_index, r.name, static_cast<uint32_t>(e.pid),
                      tie_break, &row.index);
    row.cells = cells_of<CoreColumn>({
        {CoreColumn::kInstance, Value::unsigned32(e.instance)},
        {CoreColumn::kModule, Value::unsigned32(e.mod_num)},
        {CoreColumn::kPid, Value::integer32(e.pid)},
        {CoreColumn::kTaken, Value::octets(date_and_time(e.file_stat_value))},
        {CoreColumn::kPath, Value::octets(r.path)},
        {CoreColumn::kProcessText,
         Value::octets(front_end::table_text(r.name).text)},
        {CoreColumn::kArchiveSize,
         Value::unsigned32(front_end::kib_of(r.size))},
        // Filled from the archive's analysis once it is known.
        {CoreColumn::kSignature, Value::octets("")},
    });
    return row;
}

// coreProcessTable's rows, by index (entity index, then the name as an
// OCTET STRING index: its length, then its bytes).
std::vector<Row> process_rows(const std::vector<Record> &records) {
    std::vector<front_end::CoreSample> samples;
    samples.reserve(records.size());
    for (const Record &r : records)
        samples.push_back({r.entry.mod_num, r.entry.entity_index, r.name,
                           r.entry.file_stat_value, r.size});
    std::vector<Row> rows;
    for (const front_end::CoreGroup &g :
         front_end::group_cores(samples, front_end::LoopRule{})) {
        Row row;
        row.index.push_back(g.entity_index);
        row.index.push_back(g.process.size());
        for (unsigned char c : g.process) row.index.push_back(c);
        using C = CoreProcessColumn;
        row.cells = cells_of<C>({
            {C::kModule, Value::unsigned32(g.module)},
            {C::kText, Value::octets(front_end::table_text(g.process).text)},
            {C::kCount, Value::unsigned32(g.count)},
            {C::kSize, Value::unsigned32(front_end::kib_of(g.bytes))},
            {C::kFirstTaken, Value::octets(date_and_time(g.first))},
            {C::kLastTaken, Value::octets(date_and_time(g.last))},
            {C::kLooping, Value::truth(g.looping)},
        });
        rows.push_back(std::move(row));
    }
    std::sort(rows.begin(), rows.end(),
              [](const Row &a, const Row &b) { return a.index < b.index; });
    return rows;
}

}  // namespace

CoreReading CoreReading::no_directory() {
    CoreReading r;
    r.status = kNoCoreDirectory;
    return r;
}

CoreReading read_core_directory(uint32_t handle, const std::string &path,
                                TieBreaks &ties) {
    CoreReading reading;
    front_end::CoreDirectory dir;
    std::string error;
    const bool listed = dir.list(path, error);
    const int list_errno = listed ? 0 : errno;
    // A walk hands out each archive once; the bound only guards against a
    // directory that grows under the walk (or, unlisted, a walk that does
    // not end).
    const size_t bound =
        listed ? 2 * (dir.entries() + 1) + 1024 : kUnlistedWalkBound;
    std::vector<Record> records;
    bool outgrew = false;
    const uint32_t ended = walk(handle, bound, records, outgrew);
    if (listed) find_paths(dir, records);

    uint32_t keyable = 0;
    if (ended != 0) {
        reading.status = CoreReading::kCallFailed;
        reading.code = ended;
    } else if (!listed) {
        // The walk read the directory, the listing could not: the paths and
        // what was passed over are unknown.
        reading.status = CoreReading::kCallFailed;
        reading.code = list_errno != 0 ? SYSMGRCMI_ERRNO_CODE(list_errno)
                                       : SYSMGRCMI_ERR_FILE_READ;
    } else if (outgrew) {
        reading.status = CoreReading::kChanging;
    } else if ((reading.passed_over =
                    passed_over(handle, dir, records, keyable)) != 0) {
        reading.status = CoreReading::kPartial;
    }
    reading.keepable = (reading.status == CoreReading::kOk ||
                        reading.status == CoreReading::kPartial) &&
                       keyable == 0;

    const std::vector<uint32_t> tie =
        ties.assign(archives_of(records), ended == 0 && !outgrew);
    std::vector<std::pair<Row, CoreReading::Archive>> rows;
    rows.reserve(records.size());
    for (size_t i = 0; i < records.size(); ++i) {
        rows.emplace_back(
            row_of(records[i], tie[i]),
            CoreReading::Archive{records[i].path, records[i].name,
                                 records[i].entry.file_stat_value});
        reading.total_bytes += records[i].size;
    }
    reading.processes = process_rows(records);
    std::sort(rows.begin(), rows.end(), [](const auto &a, const auto &b) {
        return a.first.index < b.first.index;
    });
    reading.rows.reserve(rows.size());
    reading.archives.reserve(rows.size());
    for (auto &[row, archive] : rows) {
        reading.rows.push_back(std::move(row));
        reading.archives.push_back(std::move(archive));
    }
    return reading;
}

}  // namespace agentx
