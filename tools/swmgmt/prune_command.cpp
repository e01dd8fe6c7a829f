// cores prune: frees space in the core directory by the rules of
// prune_plan.h.  The directory is opened once (never through a link) and
// everything after is relative to its descriptor: the listing (the names
// the strict reading takes), each archive's status (never following a
// link: only regular files count; its time signed, so that one dated
// before 1970 is the oldest), and each removal (prune_removal.h), made only
// when the archive's status just before it is still the one listed and
// settled, and only of that file.  What the library's walk promises tells
// which of them cores lists and which it reports as unlisted, and in what
// order cores shows them (front_end::WalkPromise, without a walk): the
// report gives every name its row, the removals first, then every name
// kept, in cores' order, with why.  --dry-run removes nothing.

#include <fcntl.h>
#include <sys/stat.h>

#include <CLI/CLI.hpp>
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "byte_size.h"
#include "commands.h"
#include "common/archive_signatures.h"
#include "common/core_space.h"
#include "common/events/event_record.h"
#include "common/passed_over.h"
#include "common/time_reading.h"
#include "common/utc_time.h"
#include "core_lookup.h"
#include "help_format.h"
#include "prune_plan.h"
#include "prune_removal.h"
#include "sysmgrcmi.h"
#include "sysmgrcmi/platform/wire.h"
#include "toolbox/number.h"
#include "toolbox/ownership.h"

namespace swmgmt {

// The front ends' shared code (tools/common) by its plain names.
using namespace front_end;
namespace {

struct PruneOptions {
    std::string max_bytes, keep_last, older_than, syslog_target;
    std::string keep_per_signature, max_bytes_per_process, symbols, record;
    std::vector<std::string> allowed_signatures;
    bool dry_run = false, syslog = false;
};

// A name of the listing (CoreDirectory's: those the strict reading takes)
// as prune found it: its status, never following a link.
struct Listed {
    uint32_t at;  // its position in the listing
    struct stat st;
};

// A regular file of the listing, which prune may remove.
struct Candidate {
    PruneArchive archive;
    int32_t pid;
    Listed listed;
};

// The name an archive has once complete: "….tar.gz", not hidden.
bool final_name(std::string_view name) {
    static const std::string_view kTail = ".tar.gz";
    return name.size() > kTail.size() && name[0] != '.' &&
           name.substr(name.size() - kTail.size()) == kTail;
}

PruneState state_of(std::string_view name, const struct stat &st, int64_t now,
                    int64_t &dated) {
    if (!final_name(name)) return PruneState::kTemporaryName;
    if (changed_lately(st, now)) return PruneState::kChanged;
    if (const std::optional<int64_t> t = dated_ahead(st, now)) {
        dated = *t;
        return PruneState::kFuture;
    }
    return PruneState::kSettled;
}

// Each name of the listing with its status taken relative to dir_fd: the
// regular files as candidates, the rest (links, folders, FIFOs named like
// archives) apart; a name gone since the listing is neither.
void take_statuses(int dir_fd, const CoreDirectory &dir,
                   std::vector<Candidate> &candidates,
                   std::vector<Listed> &others) {
    const int64_t now = now_nanoseconds();
    for (size_t i = 0; i < dir.size(); ++i) {
        const ListedArchive a = dir.archive(i);
        const std::string name(a.name);
        Listed l{static_cast<uint32_t>(i), {}};
        if (fstatat(dir_fd, name.c_str(), &l.st, AT_SYMLINK_NOFOLLOW) != 0)
            continue;
        if (!S_ISREG(l.st.st_mode) || l.st.st_size < 0) {
            others.push_back(l);
            continue;
        }
        int64_t dated = 0;
        const PruneState state = state_of(name, l.st, now, dated);
        candidates.push_back(
            {{name, a.module, std::string(a.process),
              static_cast<int64_t>(l.st.st_mtime),
              static_cast<uint64_t>(l.st.st_size), state, dated},
             a.pid,
             l});
    }
}

// How cores shows each name of the listing, as the walk promises it
// (front_end::WalkPromise: no walk is paid for it): its place in cores'
// order (the archives cores lists in the walk's order, then those it
// reports it cannot list, in its order of them) and the word of the
// "listing" column (nullptr: unknown, a status the walk would stop at).
struct CoresView {
    std::vector<size_t> place;
    std::vector<const char *> listing;
};

CoresView view_of_cores(uint32_t handle, int dir_fd, const CoreDirectory &dir) {
    using Verdict = front_end::WalkPromise::Verdict;
    CoresView v;
    v.listing.assign(dir.size(), nullptr);
    front_end::WalkPromise promise(handle);
    std::vector<uint32_t> listed, unlisted;
    for (size_t i = 0; i < dir.size(); ++i) {
        const ListedArchive a = dir.archive(i);
        // The status the library takes: a link followed.
        const std::string name(a.name);
        struct stat st {};
        const int status_errno =
            fstatat(dir_fd, name.c_str(), &st, 0) == 0 ? 0 : errno;
        const Verdict verdict = promise.of(a, status_errno);
        v.listing[i] = front_end::WalkPromise::word(verdict);
        (verdict == Verdict::kListed ? listed : unlisted)
            .push_back(static_cast<uint32_t>(i));
    }
    std::stable_sort(listed.begin(), listed.end(), [&](uint32_t x, uint32_t y) {
        return front_end::walk_order_before(dir.archive(x), dir.archive(y));
    });
    // As cores reports them: module, process-name length and bytes, pid,
    // name.
    std::stable_sort(
        unlisted.begin(), unlisted.end(), [&](uint32_t x, uint32_t y) {
            const ListedArchive a = dir.archive(x), b = dir.archive(y);
            if (a.module != b.module) return a.module < b.module;
            if (a.process.size() != b.process.size())
                return a.process.size() < b.process.size();
            if (a.process != b.process) return a.process < b.process;
            if (a.pid != b.pid) return a.pid < b.pid;
            return a.name < b.name;
        });
    v.place.assign(dir.size(), 0);
    size_t place = 0;
    for (uint32_t i : listed) v.place[i] = place++;
    for (uint32_t i : unlisted) v.place[i] = place++;
    return v;
}

// The limits the options ask for; "" or a usage error's message.
std::string limits_of(const PruneOptions &o, PruneLimits &limits) {
    if (!o.max_bytes.empty()) {
        uint64_t b = 0;
        if (!parse_byte_size(o.max_bytes, b))
            return "cores prune: --max-bytes '" + o.max_bytes +
                   "' is not a number of bytes (K, M, G suffixes)";
        limits.max_bytes = b;
    }
    if (!o.keep_last.empty()) {
        uint32_t n = 0;
        if (!sysmgrcmi::parse_u32(o.keep_last, n))
            return "cores prune: --keep-last '" + o.keep_last +
                   "' is not a number";
        limits.keep_last = n;
    }
    if (!o.older_than.empty()) {
        uint32_t t = 0;
        if (!parse_time(o.older_than, t))
            return "cores prune: --older-than '" + o.older_than +
                   "' is not a time " + kTimeForms;
        limits.older_than = int64_t{t};
    }
    if (!o.keep_per_signature.empty()) {
        uint32_t n = 0;
        if (!sysmgrcmi::parse_u32(o.keep_per_signature, n))
            return "cores prune: --keep-per-signature '" +
                   o.keep_per_signature + "' is not a number";
        limits.keep_per_signature = n;
    }
    limits.allowed_signatures = o.allowed_signatures;
    if (!o.max_bytes_per_process.empty()) {
        uint64_t b = 0;
        if (!parse_byte_size(o.max_bytes_per_process, b))
            return "cores prune: --max-bytes-per-process '" +
                   o.max_bytes_per_process +
                   "' is not a number of bytes (K, M, G suffixes)";
        limits.max_bytes_per_process = b;
    }
    if (!limits.max_bytes && !limits.keep_last && !limits.older_than &&
        !limits.keep_per_signature && !limits.max_bytes_per_process)
        return "cores prune: give --max-bytes, --keep-last, --older-than, "
               "--keep-per-signature or --max-bytes-per-process";
    return "";
}

const std::vector<std::string> kPruneColumns = {"action",  "reason",  "module",
                                                "process", "pid",     "taken",
                                                "size",    "listing", "path"};

std::vector<Value> row_of(const char *action, const std::string &reason,
                          const CoreDirectory &dir, const Listed &l,
                          std::optional<uint64_t> size, const CoresView &view) {
    const ListedArchive a = dir.archive(l.at);
    const char *listing = view.listing[l.at];
    return {
        Value::text(action),
        Value::text(reason),
        Value::number(a.module),
        Value::name(std::string(a.process)),
        Value::signed_number(a.pid),
        Value::text(utc_text_of_file_time(static_cast<int64_t>(l.st.st_mtime))),
        size ? Value::bytes(*size) : Value::null(),
        listing != nullptr ? Value::text(listing) : Value::null(),
        Value::name(dir.path_at(l.at))};
}

// What keeps prune from its goal, from the archives it kept: the newest of
// each process apart, the others by why they stay.
struct Shortfall {
    PruneKeep keep;  // kNone: could not be removed
    std::optional<std::pair<uint32_t, std::string>> process;
    uint64_t archives = 0, bytes = 0;
};

const std::vector<std::string> kShortfallColumns = {
    "reason", "module", "process", "archives", "bytes"};

// The words of a shortfall's reason in the report's list.
std::string shortfall_reason(const Shortfall &s) {
    return s.keep == PruneKeep::kNone ? "could not be removed"
                                      : keep_words(s.keep);
}

std::string archives_text(uint64_t n) {
    return std::to_string(n) + (n == 1 ? " archive" : " archives");
}

// The footer's line of the shortfalls: "kept from the goal: 5368709120
// bytes as the newest of port_mgr on module 2; 1300 archives (...) dated
// after now".
std::string shortfall_line(const std::vector<Shortfall> &list) {
    std::vector<const Shortfall *> newest;
    uint64_t newest_bytes = 0;
    std::vector<std::string> parts;
    for (const Shortfall &s : list)
        if (s.keep == PruneKeep::kNewest) {
            newest.push_back(&s);
            newest_bytes += s.bytes;
        }
    auto process_text = [](const Shortfall &s) {
        return s.process->second + " on module " +
               std::to_string(s.process->first);
    };
    if (newest.size() == 1) {
        parts.push_back(std::to_string(newest_bytes) +
                        " bytes as the newest of " + process_text(*newest[0]));
    } else if (!newest.empty()) {
        std::string largest;
        for (size_t i = 0; i < newest.size() && i < 3; ++i)
            largest += (i ? ", " : "") + process_text(*newest[i]) + ": " +
                       std::to_string(newest[i]->bytes);
        if (newest.size() > 3) largest += ", ...";
        parts.push_back(
            std::to_string(newest_bytes) + " bytes as the newest of " +
            std::to_string(newest.size()) + " processes (" + largest + ")");
    }
    for (const Shortfall &s : list) {
        if (s.keep == PruneKeep::kNewest) continue;
        const char *what = "";
        switch (s.keep) {
            case PruneKeep::kTemporaryName:
                what = " not under their final names";
                break;
            case PruneKeep::kChanged:
                what = " changed in the last 2 s";
                break;
            case PruneKeep::kFuture:
                what = " dated after now";
                break;
            case PruneKeep::kWithinLimits:
                what = " within the limits";
                break;
            case PruneKeep::kSignatureEnd:
                what = " first or last of their signatures";
                break;
            case PruneKeep::kOnlySignature:
                what = " the only archives of their signatures";
                break;
            case PruneKeep::kNoSignature:
                what = " without a signature";
                break;
            case PruneKeep::kNewest:
            case PruneKeep::kNone:
                what = " that could not be removed";
                break;
        }
        parts.push_back(archives_text(s.archives) + " (" +
                        std::to_string(s.bytes) + " bytes)" + what);
    }
    std::string line = "kept from the goal: ";
    for (size_t i = 0; i < parts.size(); ++i)
        line += (i ? "; " : "") + parts[i];
    return line;
}

class Pruner {
public:
    Pruner(const Cli &cli, const PruneOptions &o) : cli_(cli), o_(o) {}
    int run();

private:
    void log_removal(const Candidate &c, const std::string &path,
                     const char *reason, const std::string &signature);
    // Opens --record's file: "" or why it cannot be.
    std::string open_record();

    const Cli &cli_;
    const PruneOptions &o_;
    std::optional<front_end::events::SyslogNotices> syslog_;
    sysmgrcmi::ScopedFd record_;
};

std::string Pruner::open_record() {
    // Appended to, never through a link, never a FIFO or device waited on.
    record_.reset(::open(o_.record.c_str(),
                         O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC |
                             O_NOFOLLOW | O_NONBLOCK | O_NOCTTY,
                         0600));
    if (record_.get() < 0) return strerror(errno);
    struct stat st;
    if (fstat(record_.get(), &st) != 0) return strerror(errno);
    if (!S_ISREG(st.st_mode)) {
        record_.reset();
        return "not a regular file";
    }
    return "";
}

void Pruner::log_removal(const Candidate &l, const std::string &path,
                         const char *reason, const std::string &signature) {
    if (record_.get() >= 0) {
        // One JSON line per archive removed, written whole in one append.
        nlohmann::ordered_json line = {
            {"name", l.archive.name},
            {"taken", utc_text_of_file_time(l.archive.taken)},
            {"size", l.archive.size},
            {"signature", signature.empty()
                              ? nlohmann::ordered_json(nullptr)
                              : nlohmann::ordered_json(signature)}};
        const std::string text =
            line.dump(-1, ' ', false,
                      nlohmann::ordered_json::error_handler_t::replace) +
            "\n";
        if (::write(record_.get(), text.data(), text.size()) !=
                static_cast<ssize_t>(text.size()) &&
            !cli_.quiet)
            fprintf(stderr, "swmgmt: warning: cores prune: record %s: %s\n",
                    o_.record.c_str(), strerror(errno));
    }
    cli_.note("cores prune: removed " + path + " (" +
              std::to_string(l.archive.size) + " bytes, taken " +
              utc_text_of_file_time(l.archive.taken) + "): " + reason);
    if (!syslog_) return;
    // Never waits for the receiver: a message that cannot go is dropped,
    // told once and counted (the count at the end of the run).
    if (const std::optional<std::string> error =
            syslog_->send(front_end::events::core_pruned(
                {l.archive.module, l.archive.process, l.pid, l.archive.taken,
                 path, l.archive.size, reason},
                static_cast<uint32_t>(::time(nullptr))));
        error && !cli_.quiet)
        fprintf(stderr, "swmgmt: warning: cores prune: syslog %s: %s\n",
                syslog_->target().c_str(), error->c_str());
}

int Pruner::run() {
    PruneLimits limits;
    if (std::string error = limits_of(o_, limits); !error.empty())
        return cli_.usage_error(error);
    if (o_.syslog) {
        syslog_.emplace();
        std::string error;
        if (!syslog_->open(o_.syslog_target, "swmgmt", error))
            return cli_.usage_error("cores prune: --syslog '" +
                                    o_.syslog_target + "': " + error);
    }
    const char *dir_path = sysmgrcmi_dir_get(cli_.handle, SYSMGR_DIR_CORE, 0);
    if (dir_path == nullptr)
        return cli_.failure(
            "cores prune: the system manager gives no core directory "
            "(directory 6 is unknown, withheld, or its path is too long: " +
            std::to_string(SYSMGRCMI_DIR_PATH_SIZE) + " characters or more)");
    const std::string dir = dir_path;
    // O_NOFOLLOW: the archives removed are the directory's own, never those
    // of wherever a link named like it leads.
    sysmgrcmi::ScopedFd fd(
        open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NOFOLLOW));
    if (!fd.valid()) {
        const int saved = errno;
        struct stat st {};
        if (lstat(dir.c_str(), &st) == 0 && S_ISLNK(st.st_mode))
            return cli_.failure("cores prune: core directory " + dir +
                                " is a symbolic link: prune removes only "
                                "the archives of the directory itself");
        return cli_.failure("cores prune: core directory " + dir + ": " +
                            strerror(saved));
    }
    CoreDirectory listing;
    std::string error;
    if (!listing.list(fd.get(), dir, error))
        return cli_.failure("cores prune: core directory " + dir + ": " +
                            error);
    std::vector<Candidate> candidates;
    std::vector<Listed> others;
    take_statuses(fd.get(), listing, candidates, others);
    const CoresView view = view_of_cores(cli_.handle, fd.get(), listing);

    std::vector<PruneArchive> archives;
    archives.reserve(candidates.size());
    for (const Candidate &c : candidates) archives.push_back(c.archive);
    Report r{"cores prune", {}, kPruneColumns, {}, true};
    if (limits.keep_per_signature || !o_.record.empty()) {
        // Each archive's signature, by the cache or the bounded helper.
        SignatureOptions so;
        so.symbols = o_.symbols;
        ArchiveSignatures signatures{so};
        std::vector<std::string> paths;
        paths.reserve(archives.size());
        for (const PruneArchive &a : archives)
            paths.push_back(dir + "/" + a.name);
        const std::vector<SignatureAnswer> answers = signatures.of(paths);
        for (size_t i = 0; i < archives.size() && i < answers.size(); ++i)
            archives[i].signature = answers[i].signature;
        if (const std::string why = signatures.finish(); !why.empty())
            r.warnings.push_back("cores prune: signature cache: " + why);
    }
    const PrunePlan plan = plan_prune(archives, limits);
    if (!o_.record.empty() && !o_.dry_run)
        if (const std::string why = open_record(); !why.empty())
            return cli_.failure("cores prune: record " + o_.record + ": " +
                                why);

    r.singular = "archive";
    r.plural = "archives";
    bool reached = plan.goal_reached;
    uint64_t after = plan.bytes_after;
    // The report's rows, made when printed (a directory of many archives
    // never holds all their values at once): the removals, oldest first,
    // then every name kept, in cores' order.
    struct ReportRow {
        const char *action;
        bool candidate;  // one of candidates, else of others
        uint32_t at;     // its place there
    };
    std::vector<ReportRow> rows;
    // Why each removal that failed failed: the archive is then kept.
    std::map<size_t, std::string> failed;
    for (size_t i : plan.removals) {
        const Candidate &c = candidates[i];
        const std::string path = dir + "/" + c.archive.name;
        const char *reason = reason_text(plan.reason[i]);
        const auto at = static_cast<uint32_t>(i);
        if (o_.dry_run) {
            rows.push_back({"would-remove", true, at});
            continue;
        }
        if (const Removal gone =
                remove_listed(fd.get(), c.archive.name, c.listed.st);
            !gone.removed) {
            failed[i] = gone.why;
            reached = false;
            after += c.archive.size;
            r.warnings.push_back("cores prune: " + path + " kept: " + gone.why);
            continue;
        }
        log_removal(c, path, reason, archives[i].signature);
        rows.push_back({"removed", true, at});
    }

    const size_t removed = rows.size();
    const bool over = limits.max_bytes && after > *limits.max_bytes;
    std::vector<Shortfall> newest;
    std::map<int, Shortfall> by_kind;
    for (size_t i = 0; i < candidates.size(); ++i) {
        const Candidate &c = candidates[i];
        const bool stays = plan.reason[i] == PruneReason::kNone;
        if (!stays && failed.count(i) == 0) continue;
        rows.push_back({"kept", true, static_cast<uint32_t>(i)});
        const PruneKeep keep = stays ? plan.kept[i] : PruneKeep::kNone;
        // What keeps the goal away: past --max-bytes, every archive kept;
        // else those a limit selected that were kept other than as the
        // newest, and the removals that failed.
        // A signature's kept ends are part of the goal, as the newest are.
        const bool held = keep == PruneKeep::kNewest ||
                          keep == PruneKeep::kSignatureEnd ||
                          keep == PruneKeep::kOnlySignature;
        const bool in_the_way = over || !stays || (plan.selected[i] && !held);
        if (reached || !in_the_way) continue;
        if (keep == PruneKeep::kNewest) {
            newest.push_back({keep,
                              {{c.archive.module, c.archive.process}},
                              1,
                              c.archive.size});
            continue;
        }
        Shortfall &s = by_kind[static_cast<int>(keep)];
        s.keep = keep;
        ++s.archives;
        s.bytes += c.archive.size;
    }
    for (size_t i = 0; i < others.size(); ++i)
        rows.push_back({"kept", false, static_cast<uint32_t>(i)});
    auto listed_of = [&](const ReportRow &row) -> const Listed & {
        return row.candidate ? candidates[row.at].listed : others[row.at];
    };
    std::sort(rows.begin() + static_cast<std::ptrdiff_t>(removed), rows.end(),
              [&](const ReportRow &a, const ReportRow &b) {
                  const uint32_t x = listed_of(a).at, y = listed_of(b).at;
                  return view.place[x] != view.place[y]
                             ? view.place[x] < view.place[y]
                             : listing.archive(x).name <
                                   listing.archive(y).name;
              });
    r.generated = rows.size();
    r.row_at = [&](size_t k) {
        const ReportRow &row = rows[k];
        const Listed &l = listed_of(row);
        if (!row.candidate)
            return row_of(row.action,
                          std::string("not a regular file (") +
                              front_end::file_type_name(
                                  front_end::file_type_of(l.st.st_mode)) +
                              ")",
                          listing, l, std::nullopt, view);
        const Candidate &c = candidates[row.at];
        std::string why;
        if (plan.reason[row.at] != PruneReason::kNone) {
            const auto f = failed.find(row.at);
            why = f != failed.end() ? f->second
                                    : reason_text(plan.reason[row.at]);
        } else {
            why = keep_text(plan.kept[row.at], c.archive);
        }
        return row_of(row.action, why, listing, l, c.archive.size, view);
    };

    std::sort(newest.begin(), newest.end(),
              [](const Shortfall &a, const Shortfall &b) {
                  return a.bytes != b.bytes ? a.bytes > b.bytes
                                            : a.process < b.process;
              });
    std::vector<Shortfall> shortfalls = std::move(newest);
    for (auto &[kind, s] : by_kind) shortfalls.push_back(s);
    ObjectList short_list{"short_of_goal", kShortfallColumns, {}};
    for (const Shortfall &s : shortfalls)
        short_list.rows.push_back(
            {Value::text(shortfall_reason(s)),
             s.process ? Value::number(s.process->first) : Value::null(),
             s.process ? Value::name(s.process->second) : Value::null(),
             Value::number(s.archives), Value::bytes(s.bytes)});
    r.lists.push_back(std::move(short_list));

    r.fields = {{"dry_run", Value::boolean(o_.dry_run)},
                {"goal_reached", Value::boolean(reached)}};
    const std::optional<front_end::FileSystemSpace> space =
        front_end::file_system_space(dir);
    r.totals = {{"bytes_before", Value::bytes(plan.bytes_before)},
                {"bytes_after", Value::bytes(after)},
                {"max_bytes", limits.max_bytes ? Value::bytes(*limits.max_bytes)
                                               : Value::null()},
                {"fs_free_bytes",
                 space ? Value::bytes(space->free_bytes) : Value::null()},
                {"fs_total_bytes",
                 space ? Value::bytes(space->total_bytes) : Value::null()}};
    r.footer = std::to_string(plan.bytes_before) + " bytes of archives, " +
               std::to_string(after) + (o_.dry_run ? " would be" : "") +
               " left" +
               (limits.max_bytes
                    ? " (at most " + std::to_string(*limits.max_bytes) + ")"
                    : std::string()) +
               "; goal " + (reached ? "" : "not ") + "reached";
    if (!shortfalls.empty()) r.footer += "\n" + shortfall_line(shortfalls);
    if (syslog_ && syslog_->dropped() > 0)
        r.warnings.push_back("cores prune: syslog " + syslog_->target() + ": " +
                             std::to_string(syslog_->dropped()) +
                             " messages dropped (not taken at once)");
    return cli_.answer_with(r, reached ? kExitOk : kExitGoalMissed);
}

}  // namespace

void add_prune_command(CLI::App &cores, Cli &cli, Commands &out) {
    auto o = std::make_shared<PruneOptions>();
    CLI::App *prune = cores.add_subcommand(
        "prune",
        "Removes core archives to free space.\n"
        "Those older than TIME, all but the NUMBER newest of each process, "
        "then\nthe oldest until the archives hold at most BYTES (at least one "
        "of the\nthree).  The newest complete archive of every process is "
        "always kept,\nand so is every archive still being written (changed "
        "within the last\n2 s, or not yet under its final .tar.gz name) and "
        "every archive dated\nmore than 2 s ahead of the clock.  "
        "Only regular files of the\ncore directory itself whose names read "
        "as an archive's are removed, never\nthrough a link, and only the "
        "file listed: each is moved aside to a\nprivate name and checked "
        "there before it goes.  Each removal is a line\non stderr.  The "
        "report shows what went, then every archive kept, in the\norder of "
        "cores, with why, and whether cores lists it.\n"
        "Exit status: 0 the goal reached (every archive the limits select\n"
        "gone but the newest, and at most BYTES left), 7 not reached (the\n"
        "archives kept hold more than BYTES, or one could not be removed),\n"
        "1 no core directory or one that cannot be read, 2 bad arguments,\n"
        "6 the answer could not be written.");
    set_usage(*prune,
              "[OPTIONS] --max-bytes BYTES|--keep-last NUMBER|"
              "--older-than TIME");
    prune
        ->add_option("--max-bytes", o->max_bytes,
                     "leave at most BYTES of archives (K, M, G suffixes)")
        ->type_name("BYTES");
    prune
        ->add_option("--keep-last", o->keep_last,
                     "keep the NUMBER newest archives of each process")
        ->type_name("NUMBER");
    prune
        ->add_option("--older-than", o->older_than,
                     "remove the archives taken before TIME (as cores "
                     "reads it)")
        ->type_name("TIME");
    prune
        ->add_option("--keep-per-signature", o->keep_per_signature,
                     "of each crash signature, keep the first and the last "
                     "NUMBER archives (and a signature's only archive)")
        ->type_name("NUMBER");
    prune
        ->add_option("--allow-signature", o->allowed_signatures,
                     "the only archive of signature SIG may go by the other "
                     "limits (repeatable)")
        ->type_name("SIG");
    prune
        ->add_option("--record", o->record,
                     "append a JSON line (name, taken, size, signature) to "
                     "FILE for each archive removed")
        ->type_name("FILE");
    prune
        ->add_option("--symbols", o->symbols,
                     "the build-id store the signatures are read with")
        ->type_name("DIR");
    prune
        ->add_option("--max-bytes-per-process", o->max_bytes_per_process,
                     "leave at most BYTES of archives per process (its "
                     "newest always stays)")
        ->type_name("BYTES");
    prune->add_flag("-n,--dry-run", o->dry_run,
                    "remove nothing: show what would go and why");
    prune
        ->add_option("--syslog", o->syslog_target,
                     "each removal also as an RFC 5424 message to TARGET: "
                     "/dev/log (the default), another unix datagram socket, "
                     "or udp:HOST:PORT")
        ->expected(0, 1)
        ->type_name("TARGET");
    out.push_back({prune, [&cli, o, prune, &cores] {
                       // cores' own options (which options after prune may
                       // fall through to) choose nothing here.
                       for (const CLI::Option *opt : cores.get_options()) {
                           if (opt->count() == 0 || opt->get_name() == "--help")
                               continue;
                           if (opt->get_positional())
                               return cli.usage_error(
                                   "cores prune: unexpected argument '" +
                                   opt->results().front() + "'");
                           return cli.usage_error(
                               "cores prune: " + opt->get_name() +
                               " is an option of cores, not of prune");
                       }
                       o->syslog = prune->count("--syslog") > 0;
                       return Pruner(cli, *o).run();
                   }});
}

}  // namespace swmgmt
