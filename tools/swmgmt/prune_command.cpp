// cores prune: frees space in the core directory by the rules of
// prune_plan.h.  The directory is opened once (never through a link) and
// everything after is relative to its descriptor: the listing, each
// archive's status (never following a link: only regular files count; its
// time signed, so that one dated before 1970 is the oldest), and each
// removal (prune_removal.h), made only when the archive's status just
// before it is still the one listed and settled, and only of that file.
// --dry-run removes nothing.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <CLI/CLI.hpp>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <optional>
#include <string>
#include <vector>

#include "byte_size.h"
#include "commands.h"
#include "core_directory.h"
#include "core_space.h"
#include "help_format.h"
#include "prune_plan.h"
#include "prune_removal.h"
#include "syslog_message.h"
#include "syslog_sender.h"
#include "sysmgrcmi.h"
#include "sysmgrcmi/platform/wire.h"
#include "time_reading.h"
#include "toolbox/number.h"
#include "toolbox/ownership.h"
#include "utc_time.h"

namespace swmgmt {
namespace {

struct PruneOptions {
    std::string max_bytes, keep_last, older_than, syslog_target;
    bool dry_run = false, syslog = false;
};

struct Listed {
    PruneArchive archive;
    int32_t pid;
    struct stat st;
};

// The name an archive has once complete: "….tar.gz", not hidden.
bool final_name(const std::string &name) {
    static const std::string kTail = ".tar.gz";
    return name.size() > kTail.size() && name[0] != '.' &&
           name.compare(name.size() - kTail.size(), kTail.size(), kTail) == 0;
}

// The regular files of the directory whose names the strict reading
// accepts; false with errno set when it cannot be read.
bool list_archives(int dir_fd, std::vector<Listed> &out) {
    const int copy = fcntl(dir_fd, F_DUPFD_CLOEXEC, 0);
    if (copy < 0) return false;
    sysmgrcmi::DirPtr dir(fdopendir(copy));
    if (!dir) {
        const int saved = errno;
        (void)close(copy);
        errno = saved;
        return false;
    }
    const int64_t now = now_nanoseconds();
    errno = 0;
    while (const struct dirent *d = readdir(dir.get())) {
        const std::string name = d->d_name;
        std::optional<front_end::ArchiveName> parsed =
            front_end::read_archive_name(name);
        struct stat st {};
        if (parsed &&
            fstatat(dir_fd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 &&
            S_ISREG(st.st_mode) && st.st_size >= 0)
            out.push_back({{name, parsed->module, std::move(parsed->process),
                            static_cast<int64_t>(st.st_mtime),
                            static_cast<uint64_t>(st.st_size),
                            final_name(name) && settled(st, now)},
                           parsed->pid,
                           st});
        errno = 0;
    }
    return errno == 0;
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
    if (!limits.max_bytes && !limits.keep_last && !limits.older_than)
        return "cores prune: give --max-bytes, --keep-last or --older-than";
    return "";
}

const std::vector<std::string> kPruneColumns = {
    "action", "reason", "module", "process", "pid", "taken", "size", "path"};

std::vector<Value> row_of(const char *action, const std::string &reason,
                          const Listed &l, const std::string &dir) {
    const PruneArchive &a = l.archive;
    return {Value::text(action),
            Value::text(reason),
            Value::number(a.module),
            Value::text(a.process),
            Value::signed_number(l.pid),
            Value::text(utc_text_of_file_time(a.taken)),
            Value::bytes(a.size),
            Value::text(dir + "/" + a.name)};
}

class Pruner {
public:
    Pruner(const Cli &cli, const PruneOptions &o) : cli_(cli), o_(o) {}
    int run();

private:
    void log_removal(const Listed &l, const std::string &path,
                     const char *reason);

    const Cli &cli_;
    const PruneOptions &o_;
    std::optional<syslog::Sender> sender_;
    std::string hostname_;
};

void Pruner::log_removal(const Listed &l, const std::string &path,
                         const char *reason) {
    cli_.note("cores prune: removed " + path + " (" +
              std::to_string(l.archive.size) + " bytes, taken " +
              utc_text_of_file_time(l.archive.taken) + "): " + reason);
    if (!sender_) return;
    syslog::Message m;
    m.severity = syslog::Severity::kNotice;
    m.timestamp = utc_text(static_cast<uint32_t>(::time(nullptr)));
    m.hostname = hostname_;
    m.procid = std::to_string(getpid());
    m.msgid = "core-pruned";
    m.params = {{"event", "core-pruned"},
                {"module", std::to_string(l.archive.module)},
                {"process", l.archive.process},
                {"pid", std::to_string(l.pid)},
                {"taken", utc_text_of_file_time(l.archive.taken)},
                {"path", path},
                {"size", std::to_string(l.archive.size)},
                {"reason", reason}};
    // Never waits for the receiver: a message that cannot go is dropped,
    // told once and counted (the count at the end of the run).
    if (const std::optional<std::string> error =
            sender_->send(syslog::format(m));
        error && !cli_.quiet)
        fprintf(stderr, "swmgmt: warning: cores prune: syslog %s: %s\n",
                sender_->target().c_str(), error->c_str());
}

int Pruner::run() {
    PruneLimits limits;
    if (std::string error = limits_of(o_, limits); !error.empty())
        return cli_.usage_error(error);
    if (o_.syslog) {
        sender_.emplace();
        std::string error;
        if (!sender_->open(o_.syslog_target, error))
            return cli_.usage_error("cores prune: --syslog '" +
                                    o_.syslog_target + "': " + error);
        char host[256] = {};
        if (gethostname(host, sizeof host - 1) == 0) hostname_ = host;
    }
    const char *dir_path = sysmgrcmi_dir_get(cli_.handle, SYSMGR_DIR_CORE, 0);
    if (dir_path == nullptr)
        return cli_.failure(
            "cores prune: the system manager gives no core directory "
            "(directory 6 is unknown, withheld, or its path is too long: 100 "
            "characters or more)");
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
    std::vector<Listed> listed;
    if (!list_archives(fd.get(), listed))
        return cli_.failure("cores prune: core directory " + dir + ": " +
                            strerror(errno));

    std::vector<PruneArchive> archives;
    archives.reserve(listed.size());
    for (const Listed &l : listed) archives.push_back(l.archive);
    const PrunePlan plan = plan_prune(archives, limits);

    Report r{"cores prune", {}, kPruneColumns, {}, true};
    r.singular = "archive";
    r.plural = "archives";
    bool reached = plan.goal_reached;
    uint64_t after = plan.bytes_after;
    for (size_t i : plan.removals) {
        const Listed &l = listed[i];
        const std::string path = dir + "/" + l.archive.name;
        const char *reason = reason_text(plan.reason[i]);
        if (o_.dry_run) {
            r.rows.push_back(row_of("would-remove", reason, l, dir));
            continue;
        }
        if (const Removal gone = remove_listed(fd.get(), l.archive.name, l.st);
            !gone.removed) {
            const std::string &why = gone.why;
            reached = false;
            after += l.archive.size;
            r.rows.push_back(row_of("kept", why, l, dir));
            r.warnings.push_back("cores prune: " + path + " kept: " + why);
            continue;
        }
        log_removal(l, path, reason);
        r.rows.push_back(row_of("removed", reason, l, dir));
    }
    for (size_t i = 0; i < listed.size(); ++i)
        if (plan.held[i] != PruneHold::kNone)
            r.rows.push_back(
                row_of("kept", hold_text(plan.held[i]), listed[i], dir));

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
    if (sender_ && sender_->dropped() > 0)
        r.warnings.push_back("cores prune: syslog " + sender_->target() + ": " +
                             std::to_string(sender_->dropped()) +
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
        "within the last\n2 s, or not yet under its final .tar.gz name).  "
        "Only regular files of the\ncore directory itself whose names read "
        "as an archive's are removed, never\nthrough a link, and only the "
        "file listed: each is moved aside to a\nprivate name and checked "
        "there before it goes.  Each removal is a line\non stderr.\n"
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
