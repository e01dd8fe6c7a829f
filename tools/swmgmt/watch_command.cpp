// watch: the core directory's events and the supervisor's changes as they
// happen, one line each on standard output (JSON lines with --json) and,
// with --syslog, one RFC 5424 message each.  One poll(2) loop over an
// inotify watch of the core directory and a signalfd for SIGINT/SIGTERM.

#include <poll.h>
#include <sys/inotify.h>
#include <sys/signalfd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <CLI/CLI.hpp>
#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <ctime>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "commands.h"
#include "core_lookup.h"
#include "core_walk.h"
#include "event_record.h"
#include "safe_text.h"
#include "sysmgrcmi.h"
#include "sysmgrcmi/platform/wire.h"
#include "time_reading.h"
#include "toolbox/number.h"
#include "toolbox/ownership.h"
#include "toolbox/wwn.h"
#include "utc_time.h"

namespace swmgmt {
namespace {

using Clock = std::chrono::steady_clock;

// An archive closed after writing is complete once its size has stayed the
// same this long.
constexpr auto kSettle = std::chrono::milliseconds(1000);

struct WatchOptions {
    std::string since, poll_interval = "5", syslog_target, local_wwn;
    bool syslog = false;
};

using events::CoreArchive;
using events::Event;

// A core archive's row as cores names its fields.
struct Row {
    bool listed = false;  // a row the library hands out
    CoreArchive archive;
};

uint32_t now_seconds() {
    return static_cast<uint32_t>(::time(nullptr));
}

// A field's value as the report's JSON writes it.
Value value_of(const events::FieldValue &v) {
    if (const auto *t = std::get_if<std::string>(&v)) return Value::text(*t);
    if (const auto *u = std::get_if<uint64_t>(&v)) return Value::number(*u);
    if (const auto *n = std::get_if<int64_t>(&v))
        return Value::signed_number(*n);
    return Value::null();
}

// A created archive's event, with its size and SHA-256 (null when it
// cannot be read); read: whether it could, errno telling why not.
Event created_event(const Row &row, uint32_t time, bool &read) {
    FileDigest digest;
    std::string error;
    read = digest_file(row.archive.path, digest, error);
    const int saved = errno;
    Event e = events::core_created(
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
    bool list(CoreDirectory &dir, std::map<std::string, Row> &rows,
              std::string &error) const;
    Row row_of(const std::string &name,
               const std::map<std::string, Row> &rows) const;
    bool emit(const Event &e);
    bool created(const std::string &name);
    bool removed(const std::string &name);
    bool rescan();
    bool read_events(bool &gone);
    bool settle(Clock::time_point now);
    bool poll_supervisor();
    bool fabric_copied();

    const Cli &cli_;
    const WatchOptions &options_;
    std::string dir_;
    std::optional<events::SyslogNotices> syslog_;
    // The archives in the directory, by name, with their rows.
    std::map<std::string, Row> known_;
    struct Pending {
        bool closed = false;
        off_t size = 0;
        Clock::time_point at;
    };
    std::map<std::string, Pending> pending_;
    std::optional<sysmgrcmi::ScopedFd> inotify_fd_;
    int fabric_watch_ = -1;
    uint64_t local_wwn_ = 0;
    std::optional<events::Supervisor> supervisor_;
};

// The whole GETNEXT walk: every row by its archive's path.
// dir: a CoreDirectory not listed yet.
bool Watch::list(CoreDirectory &dir, std::map<std::string, Row> &rows,
                 std::string &error) const {
    if (!dir.list(dir_, error)) return false;
    // Rows handed out before a failure are kept; the end is not told.
    (void)walk_core_entries(
        cli_.handle, dir.entries() + 1, [&](const sysmgrcmi_core_entry &e) {
            std::optional<std::string> path = dir.path_of(e);
            if (!path) return;
            rows[*path] = {
                true,
                {e.mod_num, e.entity_index, std::string(process_of(e)),
                 e.instance, e.pid, e.file_stat_value, *path}};
        });
    return true;
}

// The row of the archive name, or what its name says when the library
// hands out no row of its own for it.
Row Watch::row_of(const std::string &name,
                  const std::map<std::string, Row> &rows) const {
    const std::string path = dir_ + "/" + name;
    if (auto it = rows.find(path); it != rows.end()) return it->second;
    const ArchiveName a = *read_archive_name(name);
    return {false,
            {a.module, std::nullopt, a.process, std::nullopt, a.pid,
             std::nullopt, path}};
}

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
        for (const events::EventField &f : e.fields)
            o[f.key] = value_json(value_of(f.value));
        o["time"] = utc_text(e.time);
        line = o.dump(-1, ' ', false,
                      nlohmann::ordered_json::error_handler_t::strict);
    } else {
        line = utc_text(e.time) + "  " + e.name;
        for (const events::EventField &f : e.fields) {
            auto t = events::text_of(f.value);
            line += "  " + f.key + "=" + (t ? table_text(*t).text : "-");
        }
    }
    line += '\n';
    (void)fwrite(line.data(), 1, line.size(), stdout);
    return fflush(stdout) == 0;
}

bool Watch::created(const std::string &name) {
    pending_.erase(name);
    if (known_.count(name) != 0) return true;
    CoreDirectory dir;
    std::map<std::string, Row> rows;
    std::string error;
    if (!list(dir, rows, error)) rows.clear();
    Row row = row_of(name, rows);
    bool read = false;
    const Event e = created_event(row, now_seconds(), read);
    // Gone again before it could be read: nothing was created.
    if (!read && errno == ENOENT) return true;
    known_[name] = std::move(row);
    return emit(e);
}

bool Watch::removed(const std::string &name) {
    pending_.erase(name);
    auto it = known_.find(name);
    if (it == known_.end()) return true;
    const Event e = events::core_removed(it->second.archive, now_seconds());
    known_.erase(it);
    return emit(e);
}

// After lost events: the directory's names against the known ones.
bool Watch::rescan() {
    CoreDirectory dir;
    std::string error;
    if (!dir.list(dir_, error)) return true;
    std::map<std::string, bool> present;
    for (size_t i = 0; i < dir.size(); ++i)
        present[std::string(dir.archive(i).name)] = true;
    std::vector<std::string> gone;
    for (const auto &[name, row] : known_)
        if (present.count(name) == 0) gone.push_back(name);
    for (const std::string &name : gone)
        if (!removed(name)) return false;
    for (const auto &[name, unused] : present)
        if (known_.count(name) == 0) pending_[name] = {true, -1, Clock::now()};
    return true;
}

// Reads the inotify events; gone: the directory itself went away.
bool Watch::read_events(bool &gone) {
    alignas(inotify_event) char buf[16384];
    for (;;) {
        const ssize_t n = read(inotify_fd_->get(), buf, sizeof buf);
        if (n <= 0) return true;
        for (ssize_t at = 0; at < n;) {
            const auto *ev = reinterpret_cast<const inotify_event *>(buf + at);
            at += static_cast<ssize_t>(sizeof *ev + ev->len);
            if ((ev->mask & IN_Q_OVERFLOW) != 0) {
                if (!rescan()) return false;
                continue;
            }
            if (ev->wd == fabric_watch_) {
                if (ev->len != 0 &&
                    base_name(FSCM_FABRIC_STATUS_PATH) == ev->name &&
                    !fabric_copied())
                    return false;
                continue;
            }
            if ((ev->mask & (IN_DELETE_SELF | IN_MOVE_SELF | IN_IGNORED)) !=
                0) {
                gone = true;
                continue;
            }
            if (ev->len == 0) continue;
            const std::string name(ev->name);
            if (!read_archive_name(name)) continue;
            if ((ev->mask & (IN_DELETE | IN_MOVED_FROM)) != 0) {
                if (!removed(name)) return false;
            } else if ((ev->mask & IN_MOVED_TO) != 0) {
                // Renamed into place: complete as it is.
                if (!removed(name) || !created(name)) return false;
            } else if ((ev->mask & IN_CLOSE_WRITE) != 0) {
                struct stat st {};
                if (stat((dir_ + "/" + name).c_str(), &st) == 0)
                    pending_[name] = {true, st.st_size, Clock::now()};
            } else if ((ev->mask & (IN_CREATE | IN_MODIFY)) != 0) {
                pending_[name] = {false, 0, Clock::now()};
            }
        }
    }
}

// Archives closed after writing whose size stayed the same are created.
bool Watch::settle(Clock::time_point now) {
    std::vector<std::string> done;
    for (auto &[name, p] : pending_) {
        if (!p.closed || now - p.at < kSettle) continue;
        struct stat st {};
        if (stat((dir_ + "/" + name).c_str(), &st) != 0) {
            done.push_back(name);  // removed before it settled
            continue;
        }
        if (st.st_size == p.size)
            done.push_back(name);
        else
            p = {true, st.st_size, now};
    }
    for (const std::string &name : done) {
        struct stat st {};
        if (stat((dir_ + "/" + name).c_str(), &st) != 0)
            pending_.erase(name);
        else if (!created(name))
            return false;
    }
    return true;
}

// The fabric status file written anew: one event when its walk holds
// switches whose copy failed (a reason code or a result code other than
// 0), naming how many and the first in the walk's WWN order.
bool Watch::fabric_copied() {
    struct stat st {};
    if (stat(FSCM_FABRIC_STATUS_PATH, &st) != 0) return true;
    fscm_status_entry entry{};
    std::string reason(4096, '\0');
    uint32_t failed = 0;
    uint64_t first = 0;
    // The library ends every walk; this only guards the front end.
    for (size_t n = 0; n < 100000000; ++n) {
        if (fscm_status_next_get(&entry, reason.data(),
                                 static_cast<uint32_t>(reason.size()),
                                 local_wwn_) != 0)
            break;
        if (entry.is_local != 0 ||
            (entry.reason_code == 0 && entry.syserr == 0))
            continue;
        if (failed++ == 0) first = entry.swwn;
    }
    fscm_status_clean();
    if (failed == 0) return true;
    return emit(events::fabric_copy_failed(
        failed, first, static_cast<uint32_t>(st.st_mtime), now_seconds()));
}

bool Watch::poll_supervisor() {
    events::Supervisor now;
    if (sysmgrcmi_supstate_get(cli_.handle, &now.state) != 0 ||
        sysmgrcmi_redundancy_mode_get(cli_.handle, &now.redundancy_mode,
                                      &now.peer_state) != 0)
        return true;
    const std::optional<events::Supervisor> before = supervisor_;
    supervisor_ = now;
    if (!before || *before == now) return true;
    return emit(events::supervisor_changed(*before, now, now_seconds()));
}

int Watch::run() {
    uint32_t since = 0, interval = 0;
    if (!options_.since.empty() && !parse_time(options_.since, since))
        return cli_.usage_error("watch: --since '" + options_.since +
                                "' is not a time " + kTimeForms);
    if (!options_.local_wwn.empty() &&
        (!sysmgrcmi::parse_wwn(options_.local_wwn, local_wwn_) ||
         local_wwn_ == 0))
        return cli_.usage_error(
            "watch: --local-wwn '" + options_.local_wwn +
            "' is not a WWN (like 20:00:00:0d:ec:01:02:03)");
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

    CoreDirectory dir;
    int status = 0;
    if (!open_core_directory(cli_, dir, status)) return status;
    dir_ = dir.path();
    // The watch is set before the directory is read, so that nothing done
    // between the two is lost.
    inotify_fd_.emplace(inotify_init1(IN_CLOEXEC | IN_NONBLOCK));
    if (!inotify_fd_->valid() ||
        inotify_add_watch(inotify_fd_->get(), dir_.c_str(),
                          IN_CREATE | IN_MODIFY | IN_CLOSE_WRITE | IN_MOVED_TO |
                              IN_MOVED_FROM | IN_DELETE | IN_DELETE_SELF |
                              IN_MOVE_SELF | IN_ONLYDIR) < 0)
        return cli_.failure("watch: core directory " + dir_ + ": " +
                            strerror(errno));
    if (local_wwn_ != 0) {
        // The fabric status file's folder: the file is written anew or
        // renamed into place.
        const std::string file = FSCM_FABRIC_STATUS_PATH;
        const std::string folder = file.substr(0, file.rfind('/'));
        fabric_watch_ =
            inotify_add_watch(inotify_fd_->get(), folder.c_str(),
                              IN_CLOSE_WRITE | IN_MOVED_TO | IN_ONLYDIR);
        if (fabric_watch_ < 0 && !cli_.quiet)
            fprintf(stderr,
                    "swmgmt: warning: watch: fabric status folder %s: %s\n",
                    folder.c_str(), strerror(errno));
    }
    CoreDirectory listed;
    std::map<std::string, Row> rows;
    std::string error;
    if (!list(listed, rows, error))
        return cli_.failure("watch: core directory " + dir_ + ": " + error);
    for (size_t i = 0; i < listed.size(); ++i) {
        const std::string name(listed.archive(i).name);
        known_[name] = row_of(name, rows);
    }

    bool writable = true;
    if (!options_.since.empty()) {
        std::vector<std::pair<std::string, const Row *>> past;
        for (const auto &[name, row] : known_)
            if (row.listed && *row.archive.taken >= since)
                past.emplace_back(name, &row);
        std::stable_sort(
            past.begin(), past.end(), [](const auto &a, const auto &b) {
                return *a.second->archive.taken < *b.second->archive.taken;
            });
        for (const auto &[name, r] : past) {
            bool read = false;
            const Event e = created_event(*r, *r->archive.taken, read);
            if (writable) writable = emit(e);
        }
    }
    writable = writable && poll_supervisor();

    auto next_poll = Clock::now() + std::chrono::seconds(interval);
    bool gone = false;
    while (writable && !gone) {
        const auto now = Clock::now();
        auto wake = next_poll;
        for (const auto &[name, p] : pending_)
            if (p.closed) wake = std::min(wake, p.at + kSettle);
        const auto wait =
            std::chrono::duration_cast<std::chrono::milliseconds>(wake - now);
        pollfd fds[2] = {{signals.get(), POLLIN, 0},
                         {inotify_fd_->get(), POLLIN, 0}};
        const int n = ::poll(
            fds, 2,
            static_cast<int>(std::clamp<int64_t>(wait.count() + 1, 0, 60000)));
        if (n < 0 && errno != EINTR)
            return cli_.failure(std::string("watch: poll: ") + strerror(errno));
        if (n > 0 && (fds[0].revents & POLLIN) != 0) break;
        if (n > 0 && (fds[1].revents & POLLIN) != 0)
            writable = read_events(gone);
        if (writable) writable = settle(Clock::now());
        if (writable && Clock::now() >= next_poll) {
            writable = poll_supervisor();
            next_poll = Clock::now() + std::chrono::seconds(interval);
        }
    }
    if (gone)
        return cli_.failure("watch: core directory " + dir_ +
                            " was removed or moved");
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
        "and its size settled), core-removed, fabric-copy-failed (with\n"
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
    watch
        ->add_option("-w,--local-wwn", o->local_wwn,
                     "this switch's WWN: the fabric status file is watched "
                     "too (fabric-copy-failed)")
        ->type_name("WWN");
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
    out.push_back({watch, [&cli, o, watch] {
                       o->syslog = watch->count("--syslog") > 0;
                       return Watch(cli, *o).run();
                   }});
}

}  // namespace swmgmt
