// cores, core, core-path: the core archives of the core directory.  Every
// answer is checked against the question from the record or path the
// library returns; loose matches are never shown as answers.

#include <CLI/CLI.hpp>
#include <algorithm>
#include <cctype>
#include <climits>
#include <cstring>
#include <map>
#include <span>
#include <string>
#include <string_view>

#include "byte_size.h"
#include "commands.h"
#include "common/archive_signatures.h"
#include "common/core_groups.h"
#include "common/core_space.h"
#include "common/core_walk.h"
#include "common/passed_over.h"
#include "common/time_reading.h"
#include "common/utc_time.h"
#include "common/walk_paths.h"
#include "core_lookup.h"
#include "help_format.h"
#include "result_names.h"
#include "sysmgrcmi.h"
#include "toolbox/number.h"

namespace swmgmt {

// The front ends' shared code (tools/common) by its plain names.
using namespace front_end;

using front_end::process_of;
using front_end::walk_core_entries;
using front_end::WalkEnd;
namespace {

// A row of cores or core: the record's fields, where its archive lies in
// the listing (kNoArchive when no single archive is the record's), and its
// process name: the archive's own (kArchiveProcess), or a place among
// CoreRows::processes when the record's differs (a name cut to fit the
// record) or no archive is the record's; the archive's size (kNoSize when
// it is not known or it is no regular file) and type (kNoType when not
// known); and the bits above the record's 32 of the archive's own signed
// time, by which rows order in time (-1 for an archive taken before 1970,
// which is then the oldest, not one of 2106).
constexpr uint32_t kNoArchive = UINT32_MAX;
constexpr uint32_t kArchiveProcess = UINT32_MAX;
constexpr uint64_t kNoSize = UINT64_MAX;
constexpr uint8_t kNoType = UINT8_MAX;
struct CoreRow {
    uint32_t module, entity_index, instance, taken;
    int32_t pid;
    uint32_t archive = kNoArchive;
    uint32_t process = kArchiveProcess;
    int32_t taken_high = 0;
    uint64_t size = kNoSize;
    uint8_t type = kNoType;

    // The time the row orders by: the archive's own where its low 32 bits
    // are the record's, else the record's.
    int64_t order_time() const {
        return int64_t{taken_high} * (int64_t{1} << 32) + taken;
    }
};

// The rows of a listing, held compactly while it is walked and printed.
struct CoreRows {
    const CoreDirectory &dir;
    std::vector<CoreRow> rows;
    std::vector<std::string> processes;

    std::string_view process(const CoreRow &r) const {
        return r.process == kArchiveProcess ? dir.archive(r.archive).process
                                            : processes[r.process];
    }

    // The row of e, with the archive it chose (WalkPaths::choose).
    CoreRow row_of(const sysmgrcmi_core_entry &e,
                   const std::optional<front_end::WalkPaths::Choice> &chose) {
        CoreRow r{e.mod_num, e.entity_index, e.instance, e.file_stat_value,
                  e.pid};
        if (chose) {
            const CoreDirectory::Status &st = chose->status;
            r.archive = chose->archive;
            r.type = static_cast<uint8_t>(st.type);
            // A folder or a FIFO named like an archive has no size to count.
            if (st.type == front_end::FileType::kRegular) r.size = st.size;
            r.taken_high = static_cast<int32_t>(st.time >> 32);
        }
        if (!chose || dir.archive(r.archive).process != process_of(e)) {
            r.process = static_cast<uint32_t>(processes.size());
            processes.emplace_back(process_of(e));
        }
        return r;
    }

    // Once the walk is whole: a row whose archive another answer chose too
    // has none (WalkPaths::alone).
    void drop_shared(const front_end::WalkPaths &paths) {
        for (CoreRow &r : rows) {
            if (r.archive == kNoArchive || paths.alone(r.archive)) continue;
            if (r.process == kArchiveProcess) {
                r.process = static_cast<uint32_t>(processes.size());
                processes.emplace_back(dir.archive(r.archive).process);
            }
            r.archive = kNoArchive;
            r.size = kNoSize;
            r.type = kNoType;
            r.taken_high = 0;
        }
    }

    std::vector<Value> values_of(const CoreRow &r) const {
        return {Value::number(r.module),
                Value::number(r.entity_index),
                Value::name(std::string(process(r))),
                Value::number(r.instance),
                Value::signed_number(r.pid),
                Value::text(utc_text(r.taken)),
                r.size != kNoSize ? Value::bytes(r.size) : Value::null(),
                r.type != kNoType
                    ? Value::text(front_end::file_type_name(
                          static_cast<front_end::FileType>(r.type)))
                    : Value::null(),
                r.archive != kNoArchive ? Value::name(dir.path_at(r.archive))
                                        : Value::null()};
    }
};

const std::vector<std::string> kColumns = {
    "module", "entity_index", "process", "instance", "pid",
    "taken",  "size",         "type",    "path"};

struct CoresOptions {
    std::string module, process, pid, since, until, sort = "module";
    // A match as coredumpctl takes one: a pid when all digits, else a
    // process name; and -n, at most that many rows.
    std::string match, rows;
    std::string loop_count = "5", loop_window = "600";
    bool latest = false, reverse = false, human = false, group = false;
    // --group's value: "" or "process", or "signature"; --signatures, and
    // where the signatures' symbols and cache are.
    std::string group_by;
    bool signatures = false;
    std::string analysis_memory, analysis_seconds;
    SignatureOptions signature_options;
};

// Which archives cores lists.
struct CoreFilter {
    std::optional<uint32_t> module;
    std::optional<int32_t> pid;
    std::optional<std::string> process;
    uint32_t since = 0, until = UINT32_MAX;

    // The module, process name and pid: what every answer that can share
    // an archive with e has alike.
    bool keeps_key(uint32_t m, std::string_view p, int32_t n) const {
        return (!module || m == *module) &&
               (!process || p == std::string_view(*process)) &&
               (!pid || n == *pid);
    }
    bool keeps(const sysmgrcmi_core_entry &e) const {
        return keeps_key(e.mod_num, process_of(e), e.pid) &&
               e.file_stat_value >= since && e.file_stat_value <= until;
    }
};

// The filter the options ask for; "" or a usage error's message.
std::string filter_of(const CoresOptions &o, CoreFilter &f) {
    if (!o.module.empty()) {
        uint32_t m = 0;
        if (!sysmgrcmi::parse_u32(o.module, m))
            return "cores: --module '" + o.module + "' is not a number";
        f.module = m;
    }
    if (!o.pid.empty()) {
        int32_t p = 0;
        if (!sysmgrcmi::parse_i32(o.pid, p))
            return "cores: --pid '" + o.pid + "' is not a number";
        f.pid = p;
    }
    if (!o.process.empty()) f.process = o.process;
    if (!o.match.empty()) {
        const bool digits =
            std::all_of(o.match.begin(), o.match.end(),
                        [](char c) { return c >= '0' && c <= '9'; });
        int32_t p = 0;
        if (digits && !sysmgrcmi::parse_i32(o.match, p))
            return "cores: PID '" + o.match + "' is not a process id";
        if (digits && f.pid && *f.pid != p)
            return "cores: PID " + o.match + " and --pid " + o.pid +
                   " name two processes";
        if (!digits && f.process && *f.process != o.match)
            return "cores: PROCESS '" + o.match + "' and --process '" +
                   o.process + "' name two processes";
        if (digits)
            f.pid = p;
        else
            f.process = o.match;
    }
    if (!o.since.empty() && !parse_time(o.since, f.since))
        return "cores: --since '" + o.since + "' is not a time " + kTimeForms;
    if (!o.until.empty() && !parse_time(o.until, f.until))
        return "cores: --until '" + o.until + "' is not a time " + kTimeForms;
    return "";
}

const std::vector<std::string> kUnlistedColumns = {"module", "process", "pid",
                                                   "reason", "path"};

// What the walk's answers cannot show (front_end::WalkCoverage::unlisted)
// of the archives the filter's module, process and pid would keep: each in
// the warnings and in JSON's "unlisted"; the archives passed over (the rule
// the subagent's corePassedOver counts by too) also counted in one warning.
// True when some were passed over: the answer is then partial.
bool tell_unlisted(const Cli &cli, const CoreDirectory &dir,
                   const front_end::WalkCoverage &coverage, const CoreFilter &f,
                   Report &r) {
    using front_end::WalkCoverage;
    ObjectList list{"unlisted", kUnlistedColumns, {}};
    std::vector<std::string> notes, passed;
    for (const WalkCoverage::UnlistedArchive &u :
         coverage.unlisted(cli.handle)) {
        const ListedArchive a = dir.archive(u.archive);
        if (!f.keeps_key(a.module, a.process, a.pid)) continue;
        if (u.why != WalkCoverage::Unlisted::kNoEntityIndex)
            passed.emplace_back(a.name);
        list.rows.push_back({Value::number(a.module),
                             Value::name(std::string(a.process)),
                             Value::signed_number(a.pid),
                             Value::text(WalkCoverage::word(u.why)),
                             Value::name(dir.path_at(u.archive))});
        notes.push_back("cores: not listed: " + std::string(a.name) + ": " +
                        WalkCoverage::sentence(u.why, a.module));
    }
    if (!passed.empty()) {
        std::string names;
        for (size_t i = 0; i < passed.size() && i < 3; ++i)
            names += (i ? ", " : "") + passed[i];
        if (passed.size() > 3) names += ", ...";
        r.warnings.push_back("cores: the walk passed over " +
                             std::to_string(passed.size()) + " archive" +
                             (passed.size() == 1 ? "" : "s") + " of " +
                             dir.path() + " (" + names + ")");
    }
    r.warnings.insert(r.warnings.end(), notes.begin(), notes.end());
    r.lists.push_back(std::move(list));
    return !passed.empty();
}

// The whole GETNEXT walk, the rows the filter keeps with their paths;
// kExitOk or kExitPartial, or the failure's exit status.  A walk the
// library ended on an error keeps the rows it handed out, with a warning
// (what it did not list is then unknown: "unlisted" is null); so does a
// walk that passed over archives the listing holds.  Archives of modules
// without an entity index are told, and the answer is whole.
int walk_cores(const Cli &cli, const CoreFilter &f, CoreRows &out, Report &r) {
    const CoreDirectory &dir = out.dir;
    front_end::WalkCoverage coverage(dir);
    front_end::WalkPaths paths(dir);
    // Room for every archive at once: a growing vector would hold two
    // copies at its last growth.
    out.rows.reserve(dir.size());
    // A whole walk hands out each archive once; more answers than names in
    // the directory means a walk that does not end.
    const WalkEnd end = walk_core_entries(
        cli.handle, dir.entries() + 1, [&](const sysmgrcmi_core_entry &e) {
            const std::span<const uint32_t> exact =
                dir.find(e.mod_num, process_of(e), e.pid);
            coverage.handed_out(exact);
            // Only answers of the same module, process and pid can choose
            // one archive: those the filter's key leaves out need no choice.
            if (!f.keeps_key(e.mod_num, process_of(e), e.pid)) return;
            const auto chose = paths.choose(e, exact);
            if (f.keeps(e)) out.rows.push_back(out.row_of(e, chose));
        });
    if (end.kind == WalkEnd::kEndless)
        return cli.failure(
            "cores: the walk does not end (more answers "
            "than names in " +
            dir.path() + ")");
    if (end.kind == WalkEnd::kFailed && end.answers == 0)
        return cli.result_error("cores", end.code);
    out.drop_shared(paths);
    if (end.kind == WalkEnd::kFailed) {
        r.warnings.push_back("cores: the walk ended early on " +
                             result_name(end.code) + " (" +
                             result_text(end.code) +
                             "): only the archives before it are listed");
        ObjectList unknown{"unlisted", kUnlistedColumns, {}};
        unknown.known = false;
        r.lists.push_back(std::move(unknown));
        return kExitPartial;
    }
    return tell_unlisted(cli, dir, coverage, f, r) ? kExitPartial : kExitOk;
}

// The rows in the order asked for (--sort, --reverse), or the newest alone
// (--latest); at most limit of them.
void order_rows(const CoresOptions &o, size_t limit, CoreRows &out) {
    std::vector<CoreRow> &rows = out.rows;
    auto time_of = [](const CoreRow &r) { return r.order_time(); };
    if (o.sort == "time")
        std::stable_sort(rows.begin(), rows.end(),
                         [&](const CoreRow &a, const CoreRow &b) {
                             return time_of(a) < time_of(b);
                         });
    else if (o.sort == "name")
        std::stable_sort(rows.begin(), rows.end(),
                         [&](const CoreRow &a, const CoreRow &b) {
                             return out.process(a) < out.process(b);
                         });
    if (o.reverse) std::reverse(rows.begin(), rows.end());
    if (o.latest && !rows.empty()) {
        auto newest = rows.begin();
        for (auto it = rows.begin(); it != rows.end(); ++it)
            if (time_of(*it) > time_of(*newest)) newest = it;
        rows = {*newest};
    }
    if (rows.size() > limit) rows.resize(limit);
}

// The archives' total and the file system's space: JSON's fields after the
// rows and the table's line below its count.
void add_totals(Report &r, const std::string &dir_path, uint64_t total,
                bool human) {
    const std::optional<front_end::FileSystemSpace> space =
        front_end::file_system_space(dir_path);
    r.totals = {{"total_bytes", Value::bytes(total)},
                {"fs_free_bytes",
                 space ? Value::bytes(space->free_bytes) : Value::null()},
                {"fs_total_bytes",
                 space ? Value::bytes(space->total_bytes) : Value::null()}};
    // A size in human units carries its unit; a number of bytes says so.
    auto size = [human](uint64_t bytes) {
        std::string t = size_text(bytes, human);
        return isdigit(static_cast<unsigned char>(t.back())) ? t + " bytes" : t;
    };
    r.footer = size(total) + " in all; file system: " +
               (space ? size(space->free_bytes) + " free of " +
                            size(space->total_bytes)
                      : std::string("space unknown"));
}

const std::vector<std::string> kGroupColumns = {
    "module", "entity_index", "process",    "count",
    "bytes",  "first_taken",  "last_taken", "looping"};

std::vector<Value> values_of(const front_end::CoreGroup &g) {
    return {Value::number(g.module),       Value::number(g.entity_index),
            Value::name(g.process),        Value::number(g.count),
            Value::bytes(g.bytes),         Value::text(utc_text(g.first)),
            Value::text(utc_text(g.last)), Value::boolean(g.looping)};
}

const std::vector<std::string> kSignatureGroupColumns = {
    "signature",  "count",   "processes", "first_taken",
    "last_taken", "looping", "top_frame", "example"};

// The path of a row's own archive, "" when it has none.
std::string path_of(const CoreRows &rows, const CoreRow &row) {
    return row.archive != kNoArchive ? rows.dir.path_at(row.archive) : "";
}

// The signatures of the rows, in their order; what could not be analysed
// in JSON's "unanalysed" and in the table's footer, and as a warning where
// the analysis itself failed (the answer is then partial).
std::vector<SignatureAnswer> signatures_of(const CoresOptions &o,
                                           const CoreRows &rows, Report &r,
                                           bool &failed) {
    std::vector<std::string> paths;
    paths.reserve(rows.rows.size());
    for (const CoreRow &row : rows.rows) paths.push_back(path_of(rows, row));
    ArchiveSignatures signatures(o.signature_options);
    std::vector<SignatureAnswer> answers = signatures.of(paths);
    if (std::string e = signatures.finish(); !e.empty())
        r.warnings.push_back("cores: the signature cache: " + e);
    ObjectList list{"unanalysed", {"path", "process", "reason"}, {}};
    std::string lines;
    failed = false;
    for (size_t i = 0; i < answers.size(); ++i) {
        const SignatureAnswer &a = answers[i];
        if (!a.signature.empty()) continue;
        const std::string shown = paths[i].empty()
                                      ? std::string(rows.process(rows.rows[i]))
                                      : paths[i];
        list.rows.push_back(
            {paths[i].empty() ? Value::null() : Value::name(paths[i]),
             Value::name(std::string(rows.process(rows.rows[i]))),
             Value::text(a.reason)});
        if (a.failed) {
            failed = true;
            r.warnings.push_back("cores: no signature for " + shown + ": " +
                                 a.reason);
        } else {
            lines += (lines.empty() ? "" : "\n") +
                     std::string("no signature: ") + shown + ": " + a.reason;
        }
    }
    r.lists.push_back(std::move(list));
    if (!lines.empty())
        r.footer = r.footer.empty() ? lines : r.footer + "\n" + lines;
    return answers;
}

// One row per signature of the rows (those without one in a last row of
// their own): how many, the processes, the first and last time taken,
// whether they loop by the rule, the top frame and an example archive (the
// newest).  The most frequent first.
void group_by_signature(const CoreRows &rows,
                        const std::vector<SignatureAnswer> &answers,
                        const front_end::LoopRule &rule, Report &r) {
    struct Group {
        std::string signature, top_frame, example;
        std::vector<std::string> processes;
        std::vector<uint32_t> times;
        int64_t newest = INT64_MIN;
    };
    std::vector<Group> groups;
    std::map<std::string, size_t> at;
    for (size_t i = 0; i < rows.rows.size(); ++i) {
        const CoreRow &row = rows.rows[i];
        const SignatureAnswer &a = answers[i];
        auto [it, made] = at.try_emplace(a.signature, groups.size());
        if (made) groups.push_back({a.signature, a.top_frame, {}, {}, {}});
        Group &g = groups[it->second];
        const std::string process(rows.process(row));
        if (std::find(g.processes.begin(), g.processes.end(), process) ==
            g.processes.end())
            g.processes.push_back(process);
        g.times.push_back(row.taken);
        if (row.archive != kNoArchive && row.order_time() > g.newest) {
            g.newest = row.order_time();
            g.example = path_of(rows, row);
        }
    }
    std::stable_sort(groups.begin(), groups.end(),
                     [](const Group &a, const Group &b) {
                         if (a.signature.empty() != b.signature.empty())
                             return b.signature.empty();
                         if (a.times.size() != b.times.size())
                             return a.times.size() > b.times.size();
                         return a.signature < b.signature;
                     });
    for (Group &g : groups) {
        std::sort(g.processes.begin(), g.processes.end());
        std::string processes;
        for (const auto &p : g.processes)
            processes += (processes.empty() ? "" : ",") + p;
        const auto [first, last] =
            std::minmax_element(g.times.begin(), g.times.end());
        const bool looping = front_end::is_looping(g.times, rule);
        r.rows.push_back(
            {g.signature.empty() ? Value::null() : Value::text(g.signature),
             Value::number(g.times.size()), Value::name(processes),
             Value::text(utc_text(*first)), Value::text(utc_text(*last)),
             Value::boolean(looping),
             g.top_frame.empty() ? Value::null() : Value::text(g.top_frame),
             g.example.empty() ? Value::null() : Value::name(g.example)});
    }
}

// The looping rule --loop-count and --loop-window ask for; "" or a usage
// error's message.
std::string loop_rule_of(const CoresOptions &o, front_end::LoopRule &rule) {
    if (!sysmgrcmi::parse_u32(o.loop_count, rule.count) || rule.count == 0)
        return "cores: --loop-count '" + o.loop_count +
               "' is not a number from 1";
    if (!sysmgrcmi::parse_u32(o.loop_window, rule.window) || rule.window == 0)
        return "cores: --loop-window '" + o.loop_window +
               "' is not a number of seconds from 1";
    return "";
}

int run_cores(const Cli &cli, CoresOptions &o) {
    CoreFilter filter;
    if (std::string error = filter_of(o, filter); !error.empty())
        return cli.usage_error(error);
    uint32_t limit = UINT32_MAX;
    if (!o.rows.empty() && !sysmgrcmi::parse_u32(o.rows, limit))
        return cli.usage_error("cores: -n '" + o.rows + "' is not a number");
    front_end::LoopRule rule;
    if (std::string error = loop_rule_of(o, rule); !error.empty())
        return cli.usage_error(error);
    const bool by_signature = o.group && o.group_by == "signature";
    SignatureOptions &so = o.signature_options;
    if (!o.analysis_memory.empty() &&
        (!parse_byte_size(o.analysis_memory, so.memory_bytes) ||
         so.memory_bytes == 0))
        return cli.usage_error("cores: --analysis-memory '" +
                               o.analysis_memory +
                               "' is not a size (BYTES, or with K, M or G)");
    if (!o.analysis_seconds.empty() &&
        (!sysmgrcmi::parse_u32(o.analysis_seconds, so.seconds) ||
         so.seconds == 0 || so.seconds > 3600))
        return cli.usage_error("cores: --analysis-timeout '" +
                               o.analysis_seconds +
                               "' is not a number of seconds from 1 to 3600");
    if (o.group && !by_signature && (o.latest || o.sort != "module"))
        return cli.usage_error(
            "cores: --group lists processes in module order: no --latest or "
            "--sort");
    CoreDirectory dir;
    int status = 0;
    if (!open_core_directory(cli, dir, status)) return status;
    CoreRows rows{dir, {}, {}};
    Report r{"cores", {}, kColumns, {}, true};
    const int walked = walk_cores(cli, filter, rows, r);
    if (walked != kExitOk && walked != kExitPartial) return walked;
    order_rows(o, o.group && !by_signature ? SIZE_MAX : limit, rows);
    uint64_t total = 0;
    r.human_sizes = o.human;

    if (by_signature) {
        // The archives the filters, the order and -n keep, grouped.
        for (const CoreRow &row : rows.rows)
            if (row.size != kNoSize) total += row.size;
        add_totals(r, dir.path(), total, o.human);
        bool failed = false;
        const std::vector<SignatureAnswer> answers =
            signatures_of(o, rows, r, failed);
        r.columns = kSignatureGroupColumns;
        r.singular = "signature";
        r.plural = "signatures";
        group_by_signature(rows, answers, rule, r);
        return cli.answer_with(r, failed ? kExitPartial : walked);
    }
    if (o.group) {
        std::vector<front_end::CoreSample> samples;
        samples.reserve(rows.rows.size());
        for (const CoreRow &row : rows.rows)
            samples.push_back({row.module, row.entity_index,
                               std::string(rows.process(row)), row.taken,
                               row.size != kNoSize ? row.size : 0});
        std::vector<front_end::CoreGroup> groups =
            front_end::group_cores(samples, rule);
        if (o.reverse) std::reverse(groups.begin(), groups.end());
        if (groups.size() > limit) groups.resize(limit);
        for (const auto &g : groups) total += g.bytes;
        add_totals(r, dir.path(), total, o.human);
        r.columns = kGroupColumns;
        r.singular = "process";
        r.plural = "processes";
        for (const auto &g : groups) r.rows.push_back(values_of(g));
        return cli.answer_with(r, walked);
    }
    for (const CoreRow &row : rows.rows)
        if (row.size != kNoSize) total += row.size;
    add_totals(r, dir.path(), total, o.human);
    r.singular = "archive";
    r.plural = "archives";
    r.generated = rows.rows.size();
    if (o.signatures) {
        // SIGNATURE before PATH, the last column.
        bool failed = false;
        std::vector<SignatureAnswer> answers =
            signatures_of(o, rows, r, failed);
        r.columns.insert(r.columns.end() - 1, "signature");
        r.row_at = [&rows, answers = std::move(answers)](size_t i) {
            std::vector<Value> v = rows.values_of(rows.rows[i]);
            v.insert(v.end() - 1, answers[i].signature.empty()
                                      ? Value::null()
                                      : Value::text(answers[i].signature));
            return v;
        };
        return cli.answer_with(r, failed ? kExitPartial : walked);
    }
    r.row_at = [&](size_t i) { return rows.values_of(rows.rows[i]); };
    return cli.answer_with(r, walked);
}

struct CoreOptions {
    std::string module, process, instance;
};

int run_core(const Cli &cli, const CoreOptions &o) {
    if (o.module.empty() || o.process.empty() || o.instance.empty())
        return cli.usage_error("core: expected MODULE PROCESS INSTANCE");
    CoreDirectory dir;
    sysmgrcmi_core_entry e{};
    if (const int status =
            core_row(cli, o.module, o.process, o.instance, "INSTANCE", dir, e);
        status != kExitOk)
        return status;
    // Its path is its own archive's as cores gives it.
    Report r{"core", {}, {}, {}, false};
    CoreRows rows{dir, {}, {}};
    std::vector<Value> values =
        rows.values_of(rows.row_of(e, own_archive(cli, dir, e)));
    for (size_t k = 0; k < kColumns.size(); ++k)
        r.fields.push_back({kColumns[k], values[k]});
    return cli.answer(r);
}

int run_core_path(const Cli &cli, const std::string &uri) {
    UriAnswer a = resolve_core_uri(cli, uri);
    if (a.paths.empty()) return a.status;
    Report r{"core-path", {}, {}, {}, false};
    r.fields.push_back({"uri", Value::text(uri)});
    if (a.status == kExitOk) {
        r.fields.push_back({"path", Value::name(a.paths[0])});
        return cli.answer(r);
    }
    // Several archives are exactly of this module and pid: the candidates,
    // and no answer.
    cli.note("core-path: " + std::to_string(a.paths.size()) +
             " archives match " + uri + " exactly");
    r.fields.push_back({"path", Value::null()});
    r.has_table = true;
    r.columns = {"candidate"};
    r.singular = "candidate";
    r.plural = "candidates";
    for (const auto &p : a.paths) r.rows.push_back({Value::name(p)});
    return cli.answer_with(r, kExitAmbiguous);
}

}  // namespace

void add_core_commands(CLI::App &app, Cli &cli, Commands &out) {
    auto cores_opts = std::make_shared<CoresOptions>();
    CLI::App *cores = app.add_subcommand(
        "cores",
        "Lists the core archives of the core directory.\n"
        "Walks the catalogue with GETNEXT: module, entity index, process,\n"
        "instance, pid, the time the core was taken (UTC), the archive's size\n"
        "(- for no regular file), its type and its own path (- when it cannot\n"
        "be told); then the archives' total and the file system's free and\n"
        "total bytes, and each archive it cannot list, with why, in a\n"
        "warning.  --group lists one row per module and process instead.\n"
        "TIME: 2026-11-05T06:30:00Z or 2026-11-05 (UTC), 2026-11-05 10:00 or\n"
        "10:00 (local, TZ's), ... UTC, ... +01:00, now, today, yesterday,\n"
        "tomorrow, -1h, +5min, 2d ago, @SECONDS (systemd.time(7)'s forms).");
    cores->add_option("PROCESS|PID", cores_opts->match,
                      "only this process: a pid when all digits, else a name "
                      "(-p NAME for a name of digits)");
    cores->add_option("-m,--module", cores_opts->module, "only this module")
        ->type_name("NUMBER");
    cores
        ->add_option("-p,--process", cores_opts->process,
                     "only this process (exact name)")
        ->type_name("NAME");
    cores->add_option("--pid", cores_opts->pid, "only this process id")
        ->type_name("PID");
    cores
        ->add_option("-S,--since", cores_opts->since,
                     "only archives taken at or after TIME")
        ->type_name("TIME");
    cores
        ->add_option("-U,--until", cores_opts->until,
                     "only archives taken at or before TIME")
        ->type_name("TIME");
    cores
        ->add_option("-n", cores_opts->rows,
                     "at most this many rows, the first in the order shown")
        ->type_name("NUMBER");
    cores->add_flag("-1,--latest", cores_opts->latest, "only the newest");
    cores->add_flag("-r,--reverse", cores_opts->reverse, "in reverse order");
    cores
        ->add_option("--sort", cores_opts->sort,
                     "module (the catalogue's order), time or name")
        ->type_name("module|time|name")
        ->check(CLI::IsMember({"module", "time", "name"}).description(""));
    // -h is --help, as on every command: sizes in human units take GNU's
    // long spelling alone.
    cores->add_flag("--human-readable", cores_opts->human,
                    "sizes in powers of 1024 (1.5K, 157K, 2.0G)");
    CLI::Option *group =
        cores
            ->add_option("--group", cores_opts->group_by,
                         "one row per module and process (process, also "
                         "--group alone): count, bytes, first and last time "
                         "taken, looping; or per crash signature (signature): "
                         "count, processes, first and last time, looping, "
                         "top frame, an example archive")
            ->expected(0, 1)
            ->type_name("process|signature");
    cores->add_flag("--signatures", cores_opts->signatures,
                    "a SIGNATURE column: each archive's crash signature "
                    "(core backtrace's), - when it has none");
    cores
        ->add_option("--symbols", cores_opts->signature_options.symbols,
                     "with --signatures or --group signature: a build-id "
                     "store, for the top frames' names")
        ->type_name("DIR");
    cores
        ->add_option("--cache", cores_opts->signature_options.cache,
                     "the signature cache's file (default "
                     "$XDG_CACHE_HOME/swmgmt/signatures, else "
                     "~/.cache/swmgmt/signatures)")
        ->type_name("FILE");
    cores
        ->add_option("--analysis-memory", cores_opts->analysis_memory,
                     "each archive's analysis process's address space "
                     "(default 768M: the 256M core cap and 512M; K, M, G)")
        ->type_name("BYTES");
    cores
        ->add_option("--analysis-timeout", cores_opts->analysis_seconds,
                     "each archive's analysis stopped after this many "
                     "seconds (default 25)")
        ->type_name("SECONDS");
    cores
        ->add_option("--loop-count", cores_opts->loop_count,
                     "with --group: looping when this many archives were "
                     "taken within the window (default 5)")
        ->type_name("NUMBER");
    cores
        ->add_option("--loop-window", cores_opts->loop_window,
                     "with --group: the window in seconds (default 600)")
        ->type_name("SECONDS");
    out.push_back(
        {cores, [&cli, cores_opts, group] {
             CoresOptions &o = *cores_opts;
             o.group = group->count() > 0;
             // --group PROCESS as before: a word other than the
             // two kinds is the process (or pid) to list.
             if (o.group && !o.group_by.empty() && o.group_by != "process" &&
                 o.group_by != "signature") {
                 if (!o.match.empty())
                     return cli.usage_error("cores: --group '" + o.group_by +
                                            "' is not process or signature");
                 o.match = o.group_by;
                 o.group_by = "process";
             }
             return run_cores(cli, o);
         }});
    add_prune_command(*cores, cli, out);

    auto core_opts = std::make_shared<CoreOptions>();
    CLI::App *core = app.add_subcommand(
        "core",
        "Prints the INSTANCE-th core archive (from 1) of PROCESS on "
        "MODULE.\n"
        "Its commands read an archive: ARCHIVE is a path or "
        "core://MODULE/PID.");
    core->add_option("MODULE", core_opts->module, "the module's number");
    core->add_option("PROCESS", core_opts->process, "the process's name");
    core->add_option("INSTANCE", core_opts->instance, "a number from 1");
    // Required unless one of core's commands stands in for them.
    set_usage(*core, "MODULE PROCESS INSTANCE");
    // core info and core extract are subcommands of core; MODULE PROCESS
    // INSTANCE are then not asked for.
    core->require_subcommand(0, 1);
    out.push_back(
        {core, [&cli, core_opts] { return run_core(cli, *core_opts); }});
    add_archive_commands(*core, cli, out);
    add_dump_command(*core, cli, out);
    add_backtrace_command(*core, cli, out);

    auto uri = std::make_shared<std::string>();
    CLI::App *core_path = app.add_subcommand(
        "core-path",
        "Prints the path of the core archive that core://MODULE/PID names.\n"
        "When several are of exactly that module and pid, lists them.");
    core_path->add_option("URI", *uri, "core://MODULE/PID")->required();
    out.push_back(
        {core_path, [&cli, uri] { return run_core_path(cli, *uri); }});
}

}  // namespace swmgmt
