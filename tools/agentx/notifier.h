// The subagent's notifications (SWMGMT-MIB's swmgmtNotifications), sent
// through the master with send_v2trap: core archives that come (once
// complete) and go, under an inotify watch of the core directory; a fabric
// copy that finished with failures, under watches of the fabric status file
// and this switch's status file; the supervisor's state and redundancy,
// polled, and the directories with it (dirTableLastChange).  Everything runs
// from Net-SNMP alarms in the agent's one thread. Nothing that was there at the
// start is notified; a notification made while the master is away waits and
// goes once the session is open again. Notifications of archives are limited
// per process per minute; the count suppressed goes in one summary at the end
// of that minute.  With a syslog target, each event notified also goes there at
// once as swmgmt watch --syslog sends it (tools/common/events).
//
// Nothing here waits or takes long: the core directory's events are told
// from a backlog, a slice of time per turn, and notifications go a few per
// turn, only while the master has read what went before (a master that
// stops reading is never written to until it reads again), so that the
// agent's loop reads the session, answers requests and sees SIGTERM in
// between.
#pragma once

#include <cstdint>
#include <deque>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core_table.h"
#include "event_record.h"
#include "fabric_table.h"
#include "folder_watch.h"
#include "mib_table.h"
#include "rate_limit.h"
#include "supervisor_objects.h"

namespace agentx {

struct NotifyOptions {
    unsigned poll_interval_s = 5;  // the supervisor's poll
    uint32_t limit = 5;            // notifications per process per minute
    events::SyslogNotices *syslog = nullptr;  // where events also go
};

// What fabricCopyFailed tells: the failed copies of a walk.
struct FabricFailures {
    uint32_t count = 0;
    std::string first_wwn = std::string(8, '\0');
};
FabricFailures fabric_failures(const std::vector<Row> &rows);

class Notifier {
public:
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
    using Supervisor = events::Supervisor;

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
    void tell_syslog(const events::Event &e);
    void flush();
    std::optional<Supervisor> read_supervisor() const;
    // dirTable's rows as served: each directory's index and path.
    std::vector<std::pair<uint32_t, std::string>> read_directories();

    uint32_t handle_;
    CoreSource *cores_;
    FabricSource *fabric_;
    NotifyOptions options_;
    std::deque<Notification> waiting_;

    events::FolderWatch core_watch_{{300}};
    std::deque<events::FolderEvent> core_backlog_;  // read, not yet told
    std::map<std::string, Row> known_;  // by path: the archives told of
    events::RateLimit limit_;
    std::map<std::string, std::string> process_text_;  // limit key: text

    events::FolderWatch fabric_watch_{{300}}, local_watch_{{300}};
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
    uint32_t core_last_change = 0;
    uint32_t fabric_last_change = 0;
    uint32_t dir_last_change = 0;
};

}  // namespace agentx
