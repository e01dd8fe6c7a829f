// The subagent's notifications (SWMGMT-MIB's swmgmtNotifications), sent
// through the master with send_v2trap: core archives that come (once
// complete) and go, under an inotify watch of the core directory; a fabric
// copy that finished with failures, under watches of the fabric status file
// and this switch's status file; the supervisor's state and redundancy,
// polled, and the directories with it (dirTableLastChange).  Everything runs
// from Net-SNMP alarms in the agent's one thread. Nothing that was there at the
// start is notified; a notification made while the master is away waits and
// goes once the session is open again, up to kMaxWaiting of them: past that
// the oldest waiting is dropped, and counted (coreNotificationsDropped).
// Notifications of archives are limited
// per process per minute; the count suppressed goes in one summary at the end
// of that minute.  With a syslog target, each event notified also goes there at
// once as swmgmt watch --syslog sends it (tools/common/events).
//
// Nothing here waits or takes long: the core directory's events are told
// from a backlog, a slice of time per turn, and notifications go a few per
// turn, only while the master has read what went before (a master that
// stops reading is never written to until it reads again), so that the
// agent's loop reads the session, answers requests and sees SIGTERM in
// between.  While the session is open and kMaxWaiting notifications wait,
// the core directory's events are left unread (the watch makes up what the
// kernel's queue could not hold), so that a burst waits rather than being
// dropped.
//
// The counters (coreArchivesCreated, coreNotificationsSuppressed,
// coreNotificationsDropped) start at 0 with the notifier, at the
// subagent's start or the module's load: coreCounterDiscontinuityTime is
// the master's sysUpTime at that moment, or 0 when the master started
// later (RFC 2863's ifCounterDiscontinuityTime).
#pragma once

#include <cstdint>
#include <deque>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "common/events/event_record.h"
#include "common/events/folder_watch.h"
#include "common/events/rate_limit.h"
#include "common/settle_times.h"
#include "plumbing/mib_table.h"
#include "tables/core_table.h"
#include "tables/fabric_table.h"
#include "tables/supervisor_objects.h"

namespace agentx {

struct NotifyOptions {
    unsigned poll_interval_s = 5;  // the supervisor's poll
    uint32_t limit = 5;            // notifications per process per minute
    front_end::events::SyslogNotices *syslog = nullptr;  // where events also go
};

class Notifier {
public:
    // Notifications kept while the master agent is away (or has not read
    // what went before).
    static constexpr size_t kMaxWaiting = 1000;

    Notifier(uint32_t handle, CoreSource *cores, FabricSource *fabric,
             NotifyOptions o);

    // Follows the AgentX session's opening and closing: before the agent
    // library starts, which opens it.
    static void follow_session();
    // In the master agent itself (the module in snmpd) there is no session
    // to wait for: notifications go as they are made.
    static void send_from_master();

    // Takes the state at the start (told by no notification), starts the
    // watches and the alarms; after the MIB is registered.
    void start();
    // Stops the alarms start() set (the watches close with the notifier).
    void stop();

    // The scalars the MIB serves beside the notifications.
    bool register_scalars();

private:
    struct Notification {
        Oid trap;
        std::vector<std::pair<Oid, Value>> objects;
    };
    using Supervisor = front_end::events::Supervisor;

    static void on_tick(unsigned int, void *self);
    static void on_soon(unsigned int, void *self);
    static void on_poll(unsigned int, void *self);
    static int on_session(int major, int minor, void *server, void *client);

    void tick();
    void poll_supervisor();
    void watch_cores(long long now);
    void tell_cores(long long now);
    // Another turn soon, while there is a backlog.
    void turn_soon();
    void watch_fabric(long long now);
    void limit_ended(long long now);
    std::map<std::string, Row> core_rows();
    void archive_event(const Oid &trap, const Row &row, off_t size,
                       long long now);
    void send(Notification n);
    void tell_syslog(const front_end::events::Event &e);
    void flush();
    // coreCounterDiscontinuityTime, once a session with the master is open
    // (its sysUpTime is then the agent's uptime).
    void mark_discontinuity();
    std::optional<Supervisor> read_supervisor() const;
    // dirTable's rows as served: each directory's index and path.
    std::vector<std::pair<uint32_t, std::string>> read_directories();

    uint32_t handle_;
    CoreSource *cores_;
    FabricSource *fabric_;
    NotifyOptions options_;
    std::deque<Notification> waiting_;
    long long counters_started_ms_;  // monotonic, when the counters were 0
    uint32_t dropped_told_ = 0;      // dropped when last logged

    front_end::events::FolderWatch core_watch_{{front_end::kNotifierSettleMs}};
    std::deque<front_end::events::FolderEvent>
        core_backlog_;                  // read, not yet told
    std::map<std::string, Row> known_;  // by path: the archives told of
    front_end::events::RateLimit limit_;
    std::map<std::string, std::string> process_text_;  // limit key: text

    front_end::events::FolderWatch fabric_watch_{
        {front_end::kNotifierSettleMs}},
        local_watch_{{front_end::kNotifierSettleMs}};
    std::string fabric_name_, local_name_, local_dir_;
    long long core_retry_ms_ = -1, fabric_retry_ms_ = -1;

    std::optional<Supervisor> supervisor_;
    DirectorySource directories_;
    std::vector<std::pair<uint32_t, std::string>> directory_rows_;
    unsigned tick_alarm_ = 0, poll_alarm_ = 0, soon_alarm_ = 0;  // 0: none

public:
    // Counters and times served as scalars.
    uint32_t archives_created = 0;
    uint32_t suppressed = 0;
    uint32_t dropped = 0;
    uint32_t discontinuity = 0;
    uint32_t core_last_change = 0;
    uint32_t fabric_last_change = 0;
    uint32_t dir_last_change = 0;
};

}  // namespace agentx
