/*
 * Turns changes in core archives, the fabric status files and the supervisor into SNMP
 * notifications and, when configured, syslog events, and keeps the counters and change times that
 * are served as scalars. start() reads the state to compare with and sets two repeating alarms: a
 * short tick that follows the folder watches and a slower poll of the supervisor and directories.
 * Both hand their finds to send(), which queues them in waiting_; flush() empties the queue while
 * the session with the master is open. That session's state is file-wide, set by on_session() or
 * send_from_master(), and may come before start().
 */
#include "notifications/notifier.h"

#include <linux/sockios.h>
#include <sys/ioctl.h>
#include <sys/stat.h>

#include <ctime>

#include "common/events/file_digest.h"
#include "plumbing/columns.h"
#include "plumbing/encoding.h"
#include "plumbing/oids.h"
#include "sysmgrcmi.h"
#include "sysmgrcmi/platform/sysmgr_common.h"
#include "sysmgrcmi/platform/wire.h"
#include "tables/supervisor_objects.h"

// After the agent headers (mib_table.h), which it needs.
#include <net-snmp/agent/agent_callbacks.h>

namespace agentx {

namespace {

using C = CoreColumn;

// Must stay below 1000: start() puts it into tv_usec as kTickMs * 1000, with zero seconds.
constexpr unsigned kTickMs = 100;
// How often a watch that could not be set is tried again.
constexpr long long kRetryMs = 1000;
// A turn tells archives for at most this long, and sends at most so many
// notifications; with more to do, the next turn comes this soon.
constexpr long long kSliceMs = 50;
// The cap holds for one flush(), which asks for another turn when it leaves some behind.
constexpr unsigned kNotificationsPerTurn = 64;
constexpr unsigned kSoonMs = 10;
// No notification is written while the master has more than this much of
// the session still to read: its answers to what went before are read by
// the agent's loop first, so that neither side ever waits for the other.
constexpr int kMasterUnreadBytes = 16 * 1024;

// The notifier a session callback acts on, as the callback is registered without one. Null before
// start() and after stop().
Notifier *active = nullptr;
// Whether the AgentX session with the master is open, and its socket (-1
// in the master itself, or when unknown).
bool session_open = false;
int session_socket = -1;

// Whether the master has more of the session to read than a turn may add
// to.
bool master_behind() {
    // SIOCOUTQ counts the bytes still in the socket's send queue. Without a socket, or when the
    // call fails, the master counts as keeping up, so that notifications are not held back for
    // good.
    int unread = 0;
    return session_socket >= 0 &&
           ioctl(session_socket, SIOCOUTQ, &unread) == 0 &&
           unread > kMasterUnreadBytes;
}

// Setting the wall clock does not move this one, so retries, slices and limits keep their length.
long long monotonic_now_ms() {
    struct timespec t {};
    (void)clock_gettime(CLOCK_MONOTONIC, &t);
    return static_cast<long long>(t.tv_sec) * 1000 + t.tv_nsec / 1000000;
}

// Hundredths of a second, the unit of the TimeTicks scalars that hand it out.
uint32_t uptime_ticks() {
    return static_cast<uint32_t>(netsnmp_get_agent_uptime());
}

Oid instance(const Oid &object) {
    Oid o = object;
    o.push_back(0);
    return o;
}

// Builds the name that a walk of the table gives the same cell: table, 1, column, index.
Oid core_cell(C column, const Row &row) {
    Oid o = kCoreTable;
    o.push_back(1);
    o.push_back(column_number(column));
    o.insert(o.end(), row.index.begin(), row.index.end());
    return o;
}

// A watch needs the folder and the name apart: "/a/b" gives "/a" and "b", "/b" gives "/" and "b",
// and a bare "b" gives "." and "b".
std::pair<std::string, std::string> split_path(const std::string &path) {
    const size_t slash = path.rfind('/');
    if (slash == std::string::npos) return {".", path};
    return {slash == 0 ? "/" : path.substr(0, slash), path.substr(slash + 1)};
}

// The key the limit counts by: the module and the process name.
std::string process_key(const Row &row) {
    // The index holds a number, the name's length, then its bytes. The copy takes the length along
    // and the loop below skips it: index 7, 3, 'b', 'g', 'p' in module 2 gives "2/bgp".
    Oid name(row.index.begin() + 1,
             row.index.begin() + 2 + static_cast<long>(row.index[1]));
    std::string key = std::to_string(cell(row, C::kModule).number) + "/";
    for (size_t i = 1; i < name.size(); ++i)
        key.push_back(static_cast<char>(name[i]));
    return key;
}

// The process name's bytes, from the row's index.
std::string process_name(const Row &row) {
    std::string name;
    for (size_t i = 0; i < row.index[1]; ++i)
        name.push_back(static_cast<char>(row.index[2 + i]));
    return name;
}

// The row as swmgmt cores names its fields.
front_end::events::CoreArchive core_archive(const Row &row) {
    return {cell(row, C::kModule).number,
            static_cast<uint32_t>(row.index[0]),
            process_name(row),
            cell(row, C::kInstance).number,
            static_cast<int32_t>(cell(row, C::kPid).number),
            date_and_time_seconds(cell(row, C::kTaken).bytes),
            cell(row, C::kPath).bytes};
}

uint32_t now_seconds() {
    return static_cast<uint32_t>(::time(nullptr));
}

// 0 when the file cannot be read, which the callers pass on as its time.
uint32_t fabric_file_seconds() {
    struct stat st {};
    if (stat(FSCM_FABRIC_STATUS_PATH, &st) != 0) return 0;
    return static_cast<uint32_t>(st.st_mtime);
}

// Keeps a pointer, not a copy, so each request reads the number as it is then. The number must
// outlive the registration.
struct NumberScalar : ScalarSource {
    const uint32_t *number;
    bool counter;
    NumberScalar(const uint32_t *n, bool c) : number(n), counter(c) {}
    bool value(Value *v) override {
        *v = counter ? Value::counter32(*number) : Value::timeticks(*number);
        return true;
    }
};

// The count and the first WWN come from the fabric source, refreshed on each ask; the time comes
// from the file itself and needs no refresh.
struct FabricFailureScalar : ScalarSource {
    enum What { kCount, kFirst, kTime };
    FabricSource *fabric;
    What what;
    FabricFailureScalar(FabricSource *f, What w) : fabric(f), what(w) {}
    bool value(Value *v) override {
        if (what == kTime) {
            *v = Value::octets(date_and_time(fabric_file_seconds()));
            return true;
        }
        fabric->refresh();
        const front_end::FailedSwitches &f = fabric->failures();
        *v = what == kCount ? Value::unsigned32(f.count)
                            : Value::octets(wwn_octets(f.first_wwn));
        return true;
    }
};

}  // namespace

Notifier::Notifier(uint32_t handle, CoreSource *cores, FabricSource *fabric,
                   NotifyOptions o)
    : handle_(handle),
      cores_(cores),
      fabric_(fabric),
      options_(o),
      limit_(o.limit),
      directories_(handle) {
    // The start that mark_discontinuity() measures the counters' age from.
    counters_started_ms_ = monotonic_now_ms();
    fabric_name_ = split_path(FSCM_FABRIC_STATUS_PATH).second;
    // The local status file's name ends in the VDC's number, so it is put together once here and
    // split for its folder watch.
    const auto local = split_path(FSCM_LOCAL_STATUS_PREFIX +
                                  std::to_string(sysmgrcmn_vdc_id_get()));
    local_dir_ = local.first;
    local_name_ = local.second;
}

// Stops at the first failure and returns false, leaving the earlier scalars registered for the
// caller to deal with. True marks a counter, false a time in ticks.
bool Notifier::register_scalars() {
    using F = FabricFailureScalar;
    return register_scalar("coreArchivesCreated", kCoreArchivesCreated,
                           new NumberScalar(&archives_created, true)) &&
           register_scalar("coreTableLastChange", kCoreTableLastChange,
                           new NumberScalar(&core_last_change, false)) &&
           register_scalar("coreNotificationsSuppressed",
                           kCoreNotificationsSuppressed,
                           new NumberScalar(&suppressed, true)) &&
           register_scalar("coreNotificationsDropped",
                           kCoreNotificationsDropped,
                           new NumberScalar(&dropped, true)) &&
           register_scalar("coreCounterDiscontinuityTime",
                           kCoreCounterDiscontinuityTime,
                           new NumberScalar(&discontinuity, false)) &&
           register_scalar("fabricFailedSwitches", kFabricFailedSwitches,
                           new F(fabric_, F::kCount)) &&
           register_scalar("fabricFirstFailedWwn", kFabricFirstFailedWwn,
                           new F(fabric_, F::kFirst)) &&
           register_scalar("fabricFileTime", kFabricFileTime,
                           new F(fabric_, F::kTime)) &&
           register_scalar("fabricTableLastChange", kFabricTableLastChange,
                           new NumberScalar(&fabric_last_change, false)) &&
           register_scalar("dirTableLastChange", kDirTableLastChange,
                           new NumberScalar(&dir_last_change, false));
}

// The callback needs no notifier, so a session opened before start() is still noted in
// session_open.
void Notifier::follow_session() {
    follow_agentx_session(on_session);
}

void Notifier::start() {
    active = this;
    // A session that opened earlier found no active notifier to mark, so it is made up for here.
    if (session_open) mark_discontinuity();
    // What later polls compare with, so the state at the start is not itself told as a change. If
    // the supervisor does not answer now, the first poll that gets an answer sets the start
    // instead.
    supervisor_ = read_supervisor();
    directory_rows_ = read_directories();
    tick();  // sets the watches and takes the archives already there
    struct timeval tick_tv {
        0, kTickMs * 1000
    };
    tick_alarm_ = snmp_alarm_register_hr(tick_tv, SA_REPEAT, on_tick, this);
    poll_alarm_ =
        snmp_alarm_register(options_.poll_interval_s, SA_REPEAT, on_poll, this);
}

// The alarms carry a plain pointer to this notifier, so they must be cancelled before it goes. The
// ids are zeroed, so a second call finds nothing to cancel.
void Notifier::stop() {
    for (unsigned *alarm : {&tick_alarm_, &poll_alarm_, &soon_alarm_}) {
        if (*alarm != 0) snmp_alarm_unregister(*alarm);
        *alarm = 0;
    }
    // Another notifier started since then stays active.
    if (active == this) active = nullptr;
    if (options_.syslog != nullptr && options_.syslog->dropped() > 0)
        snmp_log(LOG_WARNING,
                 "swmgmt-agentx: syslog %s: %llu messages dropped (not taken "
                 "at once)\n",
                 options_.syslog->target().c_str(),
                 static_cast<unsigned long long>(options_.syslog->dropped()));
}

// One early turn at most is pending: a non-zero soon_alarm_ means it is already set, and on_soon()
// clears it.
void Notifier::turn_soon() {
    if (soon_alarm_ != 0) return;
    struct timeval soon {
        0, kSoonMs * 1000
    };
    soon_alarm_ = snmp_alarm_register_hr(soon, 0, on_soon, this);
}

void Notifier::on_soon(unsigned int, void *self) {
    auto *n = static_cast<Notifier *>(self);
    // Cleared before the turn, not after it: the turn itself may call turn_soon(), which would
    // ignore the call while the id is still set.
    n->soon_alarm_ = 0;
    (void)guarded("the notifications' turn", [n] { n->tick(); });
}

// Inside the master there is no AgentX session to wait for, so the flag stays set. The socket
// stays -1, and master_behind() then never holds a notification back.
void Notifier::send_from_master() {
    session_open = true;
}

// Anything but a start of the session counts as its end; until the next start, notifications wait
// in the queue.
int Notifier::on_session(int, int minor, void *server, void *) {
    session_open = minor == SNMPD_CALLBACK_INDEX_START;
    // The subagent library passes the session it opened or closes.
    session_socket = -1;
    if (session_open && server != nullptr) {
        // snmp_sess_transport() takes the library's opaque handle, which is looked up from the
        // session first.
        void *opened =
            snmp_sess_pointer(static_cast<netsnmp_session *>(server));
        const netsnmp_transport *t =
            opened != nullptr ? snmp_sess_transport(opened) : nullptr;
        if (t != nullptr) session_socket = t->sock;
    }
    // A new session may be with a restarted master, whose uptime began again, so the discontinuity
    // is worked out anew before the waiting notifications go out.
    if (session_open && active != nullptr) {
        active->mark_discontinuity();
        active->flush();
    }
    return SNMPERR_SUCCESS;
}

void Notifier::on_tick(unsigned int, void *self) {
    (void)guarded("the notifications' tick",
                  [self] { static_cast<Notifier *>(self)->tick(); });
}

void Notifier::on_poll(unsigned int, void *self) {
    (void)guarded("the supervisor's poll",
                  [self] { static_cast<Notifier *>(self)->poll_supervisor(); });
}

void Notifier::mark_discontinuity() {
    // The uptime is the master's sysUpTime; the counters started this many
    // ticks ago, before the master did when that is more.
    const long long ticks = (monotonic_now_ms() - counters_started_ms_) / 10;
    const long long uptime = uptime_ticks();
    // With the counters 5000 ticks old, an uptime of 8000 gives 3000; an uptime of 2000 gives 0,
    // as the counters are older than the master.
    discontinuity = ticks < uptime ? static_cast<uint32_t>(uptime - ticks) : 0;
}

// All steps share one time. The last flush() also sends what earlier turns left waiting, even when
// this one found nothing new.
void Notifier::tick() {
    const long long now = monotonic_now_ms();
    // A burst waits for the master to read what went before rather than
    // being dropped: its events stay unread meanwhile.
    if (!session_open || waiting_.size() < kMaxWaiting) watch_cores(now);
    watch_fabric(now);
    limit_ended(now);
    flush();
}

// Keyed by path because folder events name files. A row without a path could match no event and is
// left out; of two rows with the same path the later one stays.
std::map<std::string, Row> Notifier::core_rows() {
    cores_->refresh();
    std::map<std::string, Row> by_path;
    for (const Row &r : cores_->rows())
        if (!cell(r, C::kPath).bytes.empty())
            by_path[cell(r, C::kPath).bytes] = r;
    return by_path;
}

void Notifier::watch_cores(long long now) {
    // Asked on each turn, so a changed folder is noticed and the old watch stopped. A null answer
    // becomes an empty path, and then no watch is set.
    const char *dir = sysmgrcmi_dir_get(handle_, SYSMGR_DIR_CORE, 0);
    const std::string path = dir != nullptr ? dir : "";
    if (core_watch_.watching() && core_watch_.path() != path)
        core_watch_.stop();
    if (core_watch_.watching()) {
        const std::string folder = core_watch_.path();
        // After lost events the watch read the folder again: the names gone
        // come as kWent, the new ones settle and come as kCame.  A folder
        // gone stops the watch, started again once its backlog is told.
        for (front_end::events::FolderEvent &e : core_watch_.poll(now))
            if (e.kind == front_end::events::FolderEvent::kCame ||
                e.kind == front_end::events::FolderEvent::kWent) {
                // Full paths, as known_ is keyed by them and the backlog can outlast the watch on
                // its folder.
                e.name = folder + "/" + e.name;
                core_backlog_.push_back(std::move(e));
            }
    }
    tell_cores(now);
    // A new watch waits until the backlog is told: known_ is then read afresh, and archives still
    // in the backlog would be taken for known ones.
    if (core_watch_.watching() || !core_backlog_.empty() || path.empty())
        return;
    // A negative time lets the try go ahead at once; after a try the next one is at least kRetryMs
    // later.
    if (core_retry_ms_ >= 0 && now - core_retry_ms_ < kRetryMs) return;
    core_retry_ms_ = now;
    // Started before the rows are read: an archive that lands in between is in known_, and its
    // event is skipped as a repeat. The other way round it could stay unknown, and its removal
    // would go untold.
    if (!core_watch_.start(path)) return;
    // The archives there now are the start: none is notified.
    known_ = core_rows();
}

// Tells the archives of the backlog (by path) that came and went, for at
// most a slice of time.
void Notifier::tell_cores(long long now) {
    if (core_backlog_.empty()) return;
    const std::map<std::string, Row> rows = core_rows();
    // Counted from after the rows are read, so that a slow read does not use up the slice. The
    // clock is looked at between events, not within one.
    const long long end = monotonic_now_ms() + kSliceMs;
    while (!core_backlog_.empty() && monotonic_now_ms() < end &&
           (!session_open || waiting_.size() < kMaxWaiting)) {
        const front_end::events::FolderEvent e =
            std::move(core_backlog_.front());
        core_backlog_.pop_front();
        const std::string &archive = e.name;
        if (e.kind == front_end::events::FolderEvent::kCame) {
            auto it = rows.find(archive);
            // No row means that the table does not list the file, or that it is gone again; a
            // known path means that the archive needs no second notification.
            if (it == rows.end() || known_.count(archive) != 0) continue;
            known_[archive] = it->second;
            archive_event(kCoreArchiveCreated, it->second, e.size, now);
        } else {
            // Renamed away and back, or replaced: still there, nothing went.
            auto it = known_.find(archive);
            if (it == known_.end() || rows.count(archive) != 0) continue;
            // Copied out, because erasing the entry destroys the row it points to.
            const Row row = it->second;
            known_.erase(it);
            archive_event(kCoreArchiveRemoved, row, 0, now);
        }
    }
    if (!core_backlog_.empty()) turn_soon();
}

// The change time and the created count come before the limit, so they cover archives whose
// notification is held back. A held-back one gets no syslog event either.
void Notifier::archive_event(const Oid &trap, const Row &row, off_t size,
                             long long now) {
    const bool created = trap == kCoreArchiveCreated;
    core_last_change = uptime_ticks();
    if (created) ++archives_created;
    const std::string key = process_key(row);
    // Kept for limit_ended(), which has only the key when it names the process.
    process_text_[key] = cell(row, C::kProcessText).bytes;
    if (!limit_.pass(key, now)) {
        ++suppressed;
        return;
    }
    auto object = [&](C column) {
        return std::make_pair(core_cell(column, row), cell(row, column));
    };
    Notification n{trap,
                   {object(C::kModule), object(C::kProcessText),
                    object(C::kPid), object(C::kPath)}};
    if (created) {
        // Rounded up to whole KiB: 1 byte and 1024 bytes give 1, 1025 bytes give 2, and an empty
        // file gives 0.
        const uint32_t kib = static_cast<uint32_t>((size + 1023) / 1024);
        n.objects.emplace_back(instance(kCoreSize), Value::unsigned32(kib));
        n.objects.push_back(object(C::kTaken));
        n.objects.push_back(object(C::kInstance));
    }
    // Queued before the digest below is taken, so the notification does not wait for it.
    send(std::move(n));
    if (options_.syslog == nullptr) return;
    const front_end::events::CoreArchive archive = core_archive(row);
    if (!created) {
        tell_syslog(front_end::events::core_removed(archive, now_seconds()));
        return;
    }
    front_end::FileDigest digest;
    std::string error;
    // An archive that cannot be digested is still told, only without a digest.
    const bool read = front_end::digest_file(archive.path, digest, error);
    tell_syslog(front_end::events::core_created(
        archive,
        read ? std::optional<front_end::FileDigest>(digest) : std::nullopt,
        now_seconds()));
}

// Callers check that a syslog target is set. A failed message is logged and not tried again.
void Notifier::tell_syslog(const front_end::events::Event &e) {
    if (const std::optional<std::string> error = options_.syslog->send(e))
        snmp_log(LOG_WARNING, "swmgmt-agentx: syslog %s: %s\n",
                 options_.syslog->target().c_str(), error->c_str());
}

// The summary gives the key's own count next to the running total over all processes. It goes
// straight to send(), so the limit does not apply to it.
void Notifier::limit_ended(long long now) {
    for (const auto &[key, count] : limit_.ended(now)) {
        send({kCoreNotificationsSuppressedSummary,
              {{instance(kCoreSuppressedProcess),
                Value::octets(process_text_[key])},
               {instance(kCoreSuppressedCount), Value::unsigned32(count)},
               {instance(kCoreNotificationsSuppressed),
                Value::counter32(suppressed)}}});
    }
}

// However many events a turn brings, from either file, they make one change time and at most one
// notification.
void Notifier::watch_fabric(long long now) {
    bool changed = false;
    // Decided once for both watches: the time is stored right away, and a test of its own for the
    // second watch would find the wait begun again.
    const bool retry =
        fabric_retry_ms_ < 0 || now - fabric_retry_ms_ >= kRetryMs;
    if (retry) fabric_retry_ms_ = now;
    // The folder is watched rather than the file, so a file replaced by a rename is seen too;
    // events for other names are passed over.
    auto follow = [&](front_end::events::FolderWatch &w, const std::string &dir,
                      const std::string &name) {
        if (!w.watching()) {
            if (retry) (void)w.start(dir);
            return;
        }
        // Lost events, or the folder gone (watched again from the next
        // retry on): the file may have changed.
        for (const auto &e : w.poll(now))
            if (e.kind == front_end::events::FolderEvent::kLost ||
                e.kind == front_end::events::FolderEvent::kGone ||
                ((e.kind == front_end::events::FolderEvent::kCame ||
                  e.kind == front_end::events::FolderEvent::kWent) &&
                 e.name == name))
                changed = true;
    };
    follow(fabric_watch_, split_path(FSCM_FABRIC_STATUS_PATH).first,
           fabric_name_);
    follow(local_watch_, local_dir_, local_name_);
    if (!changed) return;
    fabric_last_change = uptime_ticks();
    fabric_->refresh();
    const front_end::FailedSwitches f = fabric_->failures();
    // A change without failed switches still moves the change time, but sends nothing.
    if (f.count == 0) return;
    // Read once, so that the notification and the syslog event give the same time.
    const uint32_t file_time = fabric_file_seconds();
    send({kFabricCopyFailed,
          {{instance(kFabricFailedSwitches), Value::unsigned32(f.count)},
           {instance(kFabricFirstFailedWwn),
            Value::octets(wwn_octets(f.first_wwn))},
           {instance(kFabricFileTime),
            Value::octets(date_and_time(file_time))}}});
    if (options_.syslog != nullptr)
        tell_syslog(front_end::events::fabric_copy_failed(
            f.count, f.first_wwn, file_time, now_seconds()));
}

// Both calls must succeed, so a half-read state is never compared. The second call gives the mode
// first and the peer's state second.
std::optional<Notifier::Supervisor> Notifier::read_supervisor() const {
    Supervisor s;
    uint32_t out1 = 0, out2 = 0;
    if (sysmgrcmi_supstate_get(handle_, &s.state) != SYSMGRCMI_SUCCESS ||
        sysmgrcmi_redundancy_mode_get(handle_, &out1, &out2) !=
            SYSMGRCMI_SUCCESS)
        return std::nullopt;
    s.redundancy_mode = out1;
    s.peer_state = out2;
    return s;
}

// Starts from an empty index and feeds each row's index back in until no row follows, so it relies
// on after() moving strictly forward.
std::vector<std::pair<uint32_t, std::string>> Notifier::read_directories() {
    std::vector<std::pair<uint32_t, std::string>> rows;
    Row row;
    Oid at;  // the row before, as GETNEXT walks the table
    while (directories_.after(at.data(), at.size(), &row)) {
        rows.emplace_back(static_cast<uint32_t>(row.index[0]),
                          cell(row, DirColumn::kPath).bytes);
        at = row.index;
    }
    return rows;
}

void Notifier::poll_supervisor() {
    std::vector<std::pair<uint32_t, std::string>> rows = read_directories();
    // Compared as whole lists: a row added, removed or given another path counts as a change.
    if (rows != directory_rows_) {
        dir_last_change = uptime_ticks();
        directory_rows_ = std::move(rows);
    }
    // Read after the directories, so that a silent supervisor does not hold up their change time.
    // The last known state is kept then, and the next answer is compared with it.
    const std::optional<Supervisor> now = read_supervisor();
    if (!now) return;  // unanswered: nothing to compare
    if (supervisor_ && !(*supervisor_ == *now)) {
        // Refers into supervisor_, which is therefore overwritten only after the notification and
        // the syslog event are built.
        const Supervisor &was = *supervisor_;
        send({kSupStateChanged,
              {{instance(kSupPreviousState), supervisor_state_value(was.state)},
               {instance(kSupState), supervisor_state_value(now->state)},
               {instance(kSupPreviousRedundancyMode),
                Value::unsigned32(was.redundancy_mode)},
               {instance(kSupRedundancyMode),
                Value::unsigned32(now->redundancy_mode)},
               {instance(kSupPreviousPeerState),
                supervisor_state_value(was.peer_state)},
               {instance(kSupPeerState),
                supervisor_state_value(now->peer_state)}}});
        if (options_.syslog != nullptr)
            tell_syslog(front_end::events::supervisor_changed(was, *now,
                                                              now_seconds()));
    }
    supervisor_ = now;
}

// Takes the notification whether or not the session is open; the queue never keeps more than
// kMaxWaiting.
void Notifier::send(Notification n) {
    waiting_.push_back(std::move(n));
    if (waiting_.size() > kMaxWaiting) {
        // The master away for long: the oldest goes, counted, and told
        // once for each run of drops.
        waiting_.pop_front();
        // With both numbers at 3, this drop warns and makes dropped 4; further drops find it
        // different from 3 and stay quiet until flush() sets the two equal.
        if (dropped++ == dropped_told_)
            snmp_log(LOG_WARNING,
                     "swmgmt-agentx: %zu notifications wait for the master "
                     "agent: the oldest are dropped (coreNotificationsDropped)"
                     "\n",
                     kMaxWaiting);
    }
    flush();
}

void Notifier::flush() {
    // snmpTrapOID.0
    static const oid kTrapOid[] = {1, 3, 6, 1, 6, 3, 1, 1, 4, 1, 0};
    for (unsigned sent = 0; session_open && !waiting_.empty() &&
                            sent < kNotificationsPerTurn && !master_behind();
         ++sent) {
        const Notification &n = waiting_.front();
        netsnmp_variable_list *vars = nullptr;
        // A name's length counts its parts, but an object identifier's value is measured in bytes,
        // hence the sizeof. Net-SNMP adds sysUpTime.0 itself.
        bool ok = snmp_varlist_add_variable(
                      &vars, kTrapOid, OID_LENGTH(kTrapOid), ASN_OBJECT_ID,
                      n.trap.data(), n.trap.size() * sizeof(oid)) != nullptr;
        for (const auto &[name, value] : n.objects) {
            // Added empty first, then filled by the same store() that answers GET requests, so
            // both give a value the same type.
            netsnmp_variable_list *vb = snmp_varlist_add_variable(
                &vars, name.data(), name.size(), ASN_NULL, nullptr, 0);
            ok = ok && vb != nullptr && value.store(vb);
        }
        // One that could not be built is removed unsent, as it would otherwise block the queue.
        // The varbinds stay ours after sending and are freed here.
        if (ok) send_v2trap(vars);
        snmp_free_varbind(vars);
        waiting_.pop_front();
    }
    // The cap was reached or the master is behind. With the session closed no turn is asked for,
    // as its next start flushes the queue.
    if (session_open && !waiting_.empty()) turn_soon();
    if (session_open && dropped != dropped_told_) {
        snmp_log(LOG_WARNING,
                 "swmgmt-agentx: %u notifications dropped while the master "
                 "agent was away\n",
                 dropped - dropped_told_);
        dropped_told_ = dropped;
    }
}

}  // namespace agentx
