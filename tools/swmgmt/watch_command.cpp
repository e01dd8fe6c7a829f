// watch: the core directory's events and the supervisor's changes as they
// happen, one line each on standard output (JSON lines with --json) and,
// with --syslog, one RFC 5424 message each.  One poll(2) loop over the core
// directory's watch, the fabric status folder's and a signalfd for
// SIGINT/SIGTERM.  Events are read as they come and told from a backlog a
// slice at a time, so that a signal ends the loop promptly whatever the
// backlog.

#include <limits.h>
#include <poll.h>
#include <sys/signalfd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <CLI/CLI.hpp>
#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <ctime>
#include <deque>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "commands.h"
#include "common/archive_signatures.h"
#include "common/common_options.h"
#include "common/events/event_record.h"
#include "common/events/folder_watch.h"
#include "common/fabric_status.h"
#include "common/safe_text.h"
#include "common/settle_times.h"
#include "common/time_reading.h"
#include "common/utc_time.h"
#include "core_lookup.h"
#include "sysmgrcmi.h"
#include "sysmgrcmi/platform/wire.h"
#include "toolbox/number.h"
#include "toolbox/ownership.h"
#include "watch_rows.h"

namespace swmgmt {

// The front ends' shared code (tools/common) by its plain names.
using namespace front_end;
namespace {

using Clock = std::chrono::steady_clock;

// The longest the loop tells events from its backlog before it looks at
// its signals and descriptors again.
constexpr auto kSlice = std::chrono::milliseconds(50);
// How often a fabric status folder that is not there is looked for again.
constexpr long long kFabricRetryMs = 1000;
// Archives waiting for their analysis (--signatures): beyond this many,
// one is told at once as not analysed, so that a burst never grows the
// queue without bound.
constexpr size_t kMaxAnalysisQueue = 4096;

struct WatchOptions {
    std::string since, poll_interval = "5", syslog_target, local_wwn;
    bool syslog = false;
    bool signatures = false;
    SignatureOptions signature_options;
};

using front_end::events::Event;
using front_end::events::FolderEvent;

uint32_t now_seconds() {
    return static_cast<uint32_t>(::time(nullptr));
}

long long now_ms() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               Clock::now().time_since_epoch())
        .count();
}

// A field's value as the report's JSON writes it; the fields that name the
// archive (its path, and its process name, a part of its name) get their
// exact bytes when they had to be changed.
Value value_of(const front_end::events::EventField &f) {
    const front_end::events::FieldValue &v = f.value;
    if (const auto *t = std::get_if<std::string>(&v))
        return f.key == "path" || f.key == "process" ? Value::name(*t)
                                                     : Value::text(*t);
    if (const auto *u = std::get_if<uint64_t>(&v)) return Value::number(*u);
    if (const auto *n = std::get_if<int64_t>(&v))
        return Value::signed_number(*n);
    return Value::null();
}

// A created archive's event, with its size and SHA-256 (null when it
// cannot be read); read: whether it could, errno telling why not.
Event created_event(const WatchRow &row, uint32_t time, bool &read) {
    FileDigest digest;
    std::string error;
    read = digest_file(row.archive.path, digest, error);
    const int saved = errno;
    Event e = front_end::events::core_created(
        row.archive, read ? std::optional<FileDigest>(digest) : std::nullopt,
        time);
    errno = saved;
    return e;
}

class Watch {
public:
    Watch(const Cli &cli, const WatchOptions &o) : cli_(cli), options_(o) {}
    int run();

private:
    bool emit(const Event &e);
    bool write_out(const std::string &text);
    void read_folder();
    bool tell(const FolderEvent &e);
    bool created(const std::string &name);
    bool removed(const std::string &name);
    bool poll_supervisor();
    bool follow_fabric(long long now);
    bool fabric_copied();
    bool told_since(uint32_t since);
    long long wake_ms() const;
    bool analyse_some();
    bool analysed(const events::CoreArchive &a, const SignatureAnswer &r);

    const Cli &cli_;
    const WatchOptions &options_;
    std::string dir_;
    std::optional<front_end::events::SyslogNotices> syslog_;
    front_end::events::FolderWatch cores_{
        {front_end::kWatchArchiveSettleMs, true}};
    front_end::events::FolderWatch fabric_{
        {front_end::kWatchFabricSettleMs, true}};
    long long fabric_retry_ms_ = -1;
    std::deque<FolderEvent> backlog_;  // read, not yet told
    bool gone_ = false;                // the core directory went away
    // The archives told of (and those there at the start), by name.
    std::map<std::string, WatchRow> known_;
    WalkPlaces places_;
    uint64_t local_wwn_ = 0;
    std::optional<front_end::events::Supervisor> supervisor_;
    int signals_ = -1;      // the signalfd of SIGINT and SIGTERM
    bool stopped_ = false;  // one of them came while output waited
    // --signatures: the archives told as created whose analysis waits, the
    // one being analysed, and the analyses (one helper at a time).
    std::deque<events::CoreArchive> to_analyse_;
    std::optional<events::CoreArchive> analysing_;
    std::optional<ArchiveSignatures> signatures_;
};

// One event out; false when standard output can no longer be written.
bool Watch::emit(const Event &e) {
    if (syslog_) {
        const std::optional<std::string> error = syslog_->send(e);
        if (error && !cli_.quiet)
            fprintf(stderr, "swmgmt: warning: watch: syslog %s: %s\n",
                    table_text(syslog_->target()).text.c_str(), error->c_str());
    }
    if (cli_.quiet) return true;
    std::string line;
    if (cli_.json) {
        nlohmann::ordered_json o;
        o["event"] = e.name;
        for (const front_end::events::EventField &f : e.fields)
            put_json(o, f.key, value_of(f));
        o["time"] = utc_text(e.time);
        line = o.dump(-1, ' ', false,
                      nlohmann::ordered_json::error_handler_t::strict);
    } else {
        line = utc_text(e.time) + "  " + e.name;
        for (const front_end::events::EventField &f : e.fields) {
            auto t = front_end::events::text_of(f.value);
            line += "  " + f.key + "=" + (t ? table_text(*t).text : "-");
        }
    }
    line += '\n';
    return write_out(line);
}

// Writes text on standard output without ever waiting on it alone, so that
// a reader that stops reading (a pipe left full) cannot keep SIGINT and
// SIGTERM from ending watch: each piece goes once poll(2) says standard
// output takes it, with the signals' descriptor in the same poll, and is at
// most PIPE_BUF bytes, which a pipe or FIFO with room then takes whole.
// False when standard output fails (told by the front end's final flush)
// or a signal came first (stopped_; what is left of the line is not
// written).
bool Watch::write_out(const std::string &text) {
    for (size_t at = 0; at < text.size();) {
        pollfd fds[2] = {{STDOUT_FILENO, POLLOUT, 0}, {signals_, POLLIN, 0}};
        const int n = ::poll(fds, 2, -1);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return false;
        if ((fds[1].revents & POLLIN) != 0) {
            stopped_ = true;
            return false;
        }
        if (fds[0].revents == 0) continue;
        // Writable, or an error or hang-up the write itself tells.
        const size_t piece = std::min<size_t>(text.size() - at, PIPE_BUF);
        if (fwrite(text.data() + at, 1, piece, stdout) != piece ||
            fflush(stdout) != 0)
            return false;
        at += piece;
    }
    return true;
}

// Reads the core directory's events: the walk's names are kept up to date
// at once, the archives that came and went go to the backlog.
void Watch::read_folder() {
    for (FolderEvent &e : cores_.poll(now_ms())) {
        switch (e.kind) {
            case FolderEvent::kNamed:
                places_.add(e.name);
                break;
            case FolderEvent::kWent:
                places_.remove(e.name);
                if (read_archive_name(e.name)) backlog_.push_back(std::move(e));
                break;
            case FolderEvent::kCame:
                if (read_archive_name(e.name)) backlog_.push_back(std::move(e));
                break;
            case FolderEvent::kLost:
                break;  // the difference came as kNamed and kWent
            case FolderEvent::kGone:
                gone_ = true;
                break;
        }
    }
}

bool Watch::tell(const FolderEvent &e) {
    if (e.kind == FolderEvent::kWent) return removed(e.name);
    // Renamed over an archive: its kWent came first.
    return created(e.name);
}

bool Watch::created(const std::string &name) {
    if (known_.count(name) != 0) return true;
    std::optional<WatchRow> row =
        row_at_place(cli_.handle, dir_, name, places_);
    if (!row) {
        // Names may have come or gone since the events were read: read
        // them, and try once more before reading the whole walk.
        read_folder();
        row = row_at_place(cli_.handle, dir_, name, places_);
    }
    if (!row) {
        CoreDirectory listed;
        std::map<std::string, WatchRow> rows;
        std::string error;
        if (!walk_rows(cli_.handle, dir_, listed, rows, error)) rows.clear();
        row = row_in(rows, dir_, name);
    }
    bool read = false;
    const Event e = created_event(*row, now_seconds(), read);
    // Gone again before it could be read: nothing was created.
    if (!read && errno == ENOENT) return true;
    const events::CoreArchive archive = row->archive;
    known_[name] = std::move(*row);
    if (!emit(e)) return false;
    if (!signatures_) return true;
    if (to_analyse_.size() >= kMaxAnalysisQueue) {
        SignatureAnswer full;
        full.reason = "not analysed: " + std::to_string(kMaxAnalysisQueue) +
                      " archives were waiting for their analysis";
        return analysed(archive, full);
    }
    to_analyse_.push_back(archive);
    return true;
}

// An archive's analysis told.
bool Watch::analysed(const events::CoreArchive &a, const SignatureAnswer &r) {
    return emit(events::core_analysed(
        a, {r.signature, r.symbolic_key, r.top_frame, r.reason},
        now_seconds()));
}

// Takes the running analysis's answer when it is there, and starts the
// next ones (those the cache answers at once are told at once, a slice's
// worth at most).  False when standard output can no longer be written.
bool Watch::analyse_some() {
    if (!signatures_) return true;
    if (analysing_) {
        std::optional<SignatureAnswer> r = signatures_->collect();
        if (!r) return true;
        const events::CoreArchive a = std::move(*analysing_);
        analysing_.reset();
        if (!analysed(a, *r)) return false;
    }
    for (const auto end = Clock::now() + kSlice;
         !to_analyse_.empty() && Clock::now() < end;) {
        events::CoreArchive a = std::move(to_analyse_.front());
        to_analyse_.pop_front();
        std::optional<SignatureAnswer> r = signatures_->start(a.path);
        if (!r) {
            analysing_ = std::move(a);
            return true;
        }
        if (!analysed(a, *r)) return false;
    }
    return true;
}

bool Watch::removed(const std::string &name) {
    auto it = known_.find(name);
    if (it == known_.end()) return true;
    const Event e =
        front_end::events::core_removed(it->second.archive, now_seconds());
    known_.erase(it);
    return emit(e);
}

// The fabric status folder's events: the fabric status file written anew
// or renamed into place is walked.
bool Watch::follow_fabric(long long now) {
    if (local_wwn_ == 0) return true;
    if (!fabric_.watching()) {
        if (fabric_retry_ms_ >= 0 && now - fabric_retry_ms_ < kFabricRetryMs)
            return true;
        fabric_retry_ms_ = now;
        const std::string file = FSCM_FABRIC_STATUS_PATH;
        const std::string folder = file.substr(0, file.rfind('/'));
        if (!fabric_.start(folder)) return true;
    }
    bool written = false;
    for (const FolderEvent &e : fabric_.poll(now))
        written = written || (e.kind == FolderEvent::kCame &&
                              e.name == base_name(FSCM_FABRIC_STATUS_PATH));
    return !written || fabric_copied();
}

// The fabric status file written anew: one event when its walk holds
// switches whose copy failed (the failed-switch rule, fabric_status.h),
// naming how many and the first in the walk's WWN order.
bool Watch::fabric_copied() {
    struct stat st {};
    if (stat(FSCM_FABRIC_STATUS_PATH, &st) != 0) return true;
    fscm_status_entry entry{};
    std::string reason(4096, '\0');
    front_end::FailedSwitches failed;
    // The library ends every walk; this only guards the front end.
    for (size_t n = 0; n < 100000000; ++n) {
        if (fscm_status_next_get(&entry, reason.data(),
                                 static_cast<uint32_t>(reason.size()),
                                 local_wwn_) != 0)
            break;
        failed.add(entry);
    }
    fscm_status_clean();
    if (failed.count == 0) return true;
    return emit(front_end::events::fabric_copy_failed(
        failed.count, failed.first_wwn, static_cast<uint32_t>(st.st_mtime),
        now_seconds()));
}

bool Watch::poll_supervisor() {
    front_end::events::Supervisor now;
    if (sysmgrcmi_supstate_get(cli_.handle, &now.state) != 0 ||
        sysmgrcmi_redundancy_mode_get(cli_.handle, &now.redundancy_mode,
                                      &now.peer_state) != 0)
        return true;
    const std::optional<front_end::events::Supervisor> before = supervisor_;
    supervisor_ = now;
    if (!before || *before == now) return true;
    return emit(
        front_end::events::supervisor_changed(*before, now, now_seconds()));
}

// --since: the archives there taken at or after since, oldest first.  A
// folder or a FIFO named like an archive (the library lists names) is no
// core to replay: only regular files (a link to one too) are told.
bool Watch::told_since(uint32_t since) {
    std::vector<const WatchRow *> past;
    for (const auto &[name, row] : known_) {
        struct stat st {};
        if (row.listed && *row.archive.taken >= since &&
            stat(row.archive.path.c_str(), &st) == 0 && S_ISREG(st.st_mode))
            past.push_back(&row);
    }
    std::stable_sort(past.begin(), past.end(),
                     [](const auto *a, const auto *b) {
                         return *a->archive.taken < *b->archive.taken;
                     });
    for (const WatchRow *r : past) {
        bool read = false;
        if (!emit(created_event(*r, *r->archive.taken, read))) return false;
    }
    return true;
}

// When the loop must look again without an event: a file's settle time,
// the folders' checks.
long long Watch::wake_ms() const {
    long long at = cores_.next_due_ms();
    if (local_wwn_ != 0)
        at = std::min(at, fabric_.watching()
                              ? fabric_.next_due_ms()
                              : fabric_retry_ms_ + kFabricRetryMs);
    return at;
}

int Watch::run() {
    uint32_t since = 0, interval = 0;
    if (!options_.since.empty() && !parse_time(options_.since, since))
        return cli_.usage_error("watch: --since '" + options_.since +
                                "' is not a time " + kTimeForms);
    if (std::string error =
            options_.local_wwn.empty()
                ? ""
                : front_end::read_local_wwn(options_.local_wwn, local_wwn_);
        !error.empty())
        return cli_.usage_error("watch: " + error);
    if (!sysmgrcmi::parse_u32(options_.poll_interval, interval) ||
        interval == 0 || interval > 86400)
        return cli_.usage_error("watch: --poll-interval '" +
                                options_.poll_interval +
                                "' is not a number of seconds (1 to 86400)");
    if (options_.syslog) {
        syslog_.emplace();
        std::string error;
        if (!syslog_->open(options_.syslog_target, "swmgmt", error))
            return cli_.usage_error("watch: --syslog '" +
                                    options_.syslog_target + "': " + error);
    }

    // SIGINT and SIGTERM are read from a descriptor, never handled.
    sigset_t stop;
    sigemptyset(&stop);
    sigaddset(&stop, SIGINT);
    sigaddset(&stop, SIGTERM);
    if (sigprocmask(SIG_BLOCK, &stop, nullptr) != 0)
        return cli_.failure(std::string("watch: signals: ") + strerror(errno));
    sysmgrcmi::ScopedFd signals(
        signalfd(-1, &stop, SFD_CLOEXEC | SFD_NONBLOCK));
    if (!signals.valid())
        return cli_.failure(std::string("watch: signalfd: ") + strerror(errno));
    signals_ = signals.get();

    CoreDirectory dir;
    int status = 0;
    if (!open_core_directory(cli_, dir, status)) return status;
    dir_ = dir.path();
    if (options_.signatures) signatures_.emplace(options_.signature_options);
    // The watch is set before the directory is read, so that nothing done
    // between the two is lost.
    if (!cores_.start(dir_))
        return cli_.failure("watch: core directory " + dir_ + ": " +
                            strerror(errno));
    for (const std::string &name : cores_.names()) places_.add(name);
    if (local_wwn_ != 0) {
        // The fabric status file's folder: the file is written anew or
        // renamed into place.
        const std::string file = FSCM_FABRIC_STATUS_PATH;
        const std::string folder = file.substr(0, file.rfind('/'));
        fabric_retry_ms_ = now_ms();
        if (!fabric_.start(folder) && !cli_.quiet)
            fprintf(stderr,
                    "swmgmt: warning: watch: fabric status folder %s: %s\n",
                    folder.c_str(), strerror(errno));
    }
    CoreDirectory listed;
    std::map<std::string, WatchRow> rows;
    std::string error;
    if (!walk_rows(cli_.handle, dir_, listed, rows, error))
        return cli_.failure("watch: core directory " + dir_ + ": " + error);
    for (size_t i = 0; i < listed.size(); ++i) {
        const std::string name(listed.archive(i).name);
        known_[name] = row_in(rows, dir_, name);
    }

    bool writable = options_.since.empty() || told_since(since);
    writable = writable && poll_supervisor();

    auto next_poll = Clock::now() + std::chrono::seconds(interval);
    // Once the directory is gone, what was read before is told, then the
    // watch ends.
    while (writable && (!gone_ || !backlog_.empty())) {
        // With a backlog, only a look at the descriptors; else a wait until
        // the next thing due (a running analysis's deadline too).
        long long wait = 0;
        if (backlog_.empty()) {
            const long long poll_in =
                std::chrono::duration_cast<std::chrono::milliseconds>(
                    next_poll - Clock::now())
                    .count();
            wait = std::clamp<long long>(
                std::min(poll_in, wake_ms() - now_ms()) + 1, 0, 60000);
            if (signatures_ && signatures_->busy())
                wait = std::min(wait, signatures_->helper_wait_ms() + 1);
            if (!to_analyse_.empty() && !analysing_) wait = 0;
        }
        pollfd fds[4] = {
            {signals.get(), POLLIN, 0},
            {cores_.fd(), POLLIN, 0},
            {fabric_.fd(), POLLIN, 0},
            {signatures_ ? signatures_->helper_fd() : -1, POLLIN, 0}};
        const int n = ::poll(fds, 4, static_cast<int>(wait));
        if (n < 0 && errno != EINTR)
            return cli_.failure(std::string("watch: poll: ") + strerror(errno));
        if (n > 0 && (fds[0].revents & POLLIN) != 0) break;
        read_folder();
        writable = follow_fabric(now_ms());
        for (const auto end = Clock::now() + kSlice;
             writable && !backlog_.empty() && Clock::now() < end;) {
            const FolderEvent e = std::move(backlog_.front());
            backlog_.pop_front();
            writable = tell(e);
        }
        writable = writable && analyse_some();
        if (writable && Clock::now() >= next_poll) {
            writable = poll_supervisor();
            next_poll = Clock::now() + std::chrono::seconds(interval);
        }
    }
    if (syslog_ && syslog_->dropped() > 0 && !cli_.quiet)
        fprintf(stderr,
                "swmgmt: warning: watch: syslog %s: %llu messages dropped "
                "(not taken at once)\n",
                table_text(syslog_->target()).text.c_str(),
                static_cast<unsigned long long>(syslog_->dropped()));
    if (gone_ && !stopped_) {
        // The error goes out the common way, which may wait on standard
        // output: a signal ends watch meanwhile, as it would any program.
        (void)sigprocmask(SIG_UNBLOCK, &stop, nullptr);
        return cli_.failure("watch: core directory " + dir_ +
                            " was removed or moved");
    }
    if (signatures_)
        if (std::string e = signatures_->finish(); !e.empty() && !cli_.quiet)
            fprintf(stderr, "swmgmt: warning: watch: the signature cache: %s\n",
                    table_text(e).text.c_str());
    // A write that failed is told by the front end's final flush.
    return kExitOk;
}

}  // namespace

void add_watch_command(CLI::App &app, Cli &cli, Commands &out) {
    auto o = std::make_shared<WatchOptions>();
    CLI::App *watch = app.add_subcommand(
        "watch",
        "Prints the core directory's events as they happen.\n"
        "core-created (an archive renamed into place, or closed after writing\n"
        "and its size settled), core-analysed (with --signatures: its crash\n"
        "signature, once its analysis is done), core-removed,\n"
        "fabric-copy-failed (with\n"
        "--local-wwn: the fabric status file written anew with failed "
        "copies)\nand supervisor-changed (the supervisor state and "
        "redundancy, polled).\nOne line each; JSON lines with --json "
        "(short and pretty alike).\n"
        "Ends with exit status 0 on SIGINT or SIGTERM.");
    watch
        ->add_option("-S,--since", o->since,
                     "first the archives taken at or after TIME (as cores "
                     "reads it), as core-created events")
        ->type_name("TIME");
    front_end::add_local_wwn_option(*watch, o->local_wwn,
                                    "this switch's WWN: the fabric status file "
                                    "is watched too (fabric-copy-failed)");
    watch
        ->add_option("--poll-interval", o->poll_interval,
                     "seconds between readings of the supervisor (default 5)")
        ->type_name("SECONDS");
    watch
        ->add_option("--syslog", o->syslog_target,
                     "each event also as an RFC 5424 message to TARGET: "
                     "/dev/log (the default), another unix datagram socket, "
                     "or udp:HOST:PORT")
        ->expected(0, 1)
        ->type_name("TARGET");
    watch->add_flag("--signatures", o->signatures,
                    "after each core-created, a core-analysed event with the "
                    "archive's crash signature (as cores --signatures)");
    watch
        ->add_option("--symbols", o->signature_options.symbols,
                     "with --signatures: a build-id store, for the top "
                     "frames' names")
        ->type_name("DIR");
    watch
        ->add_option("--cache", o->signature_options.cache,
                     "with --signatures: the signature cache's file (as "
                     "cores --cache)")
        ->type_name("FILE");
    out.push_back({watch, [&cli, o, watch] {
                       // JSON lines: an error document is one line too.
                       cli.json_short = cli.json;
                       o->syslog = watch->count("--syslog") > 0;
                       return Watch(cli, *o).run();
                   }});
}

}  // namespace swmgmt
