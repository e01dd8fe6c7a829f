// swmgmt-agentx: an AgentX subagent that serves the switch's management
// plane (mibs/SWMGMT-MIB.txt) to the SNMP master agent, asking every
// question through the sysmgrcmi library.

#include <CLI/CLI.hpp>
#include <csignal>
#include <cstdio>
#include <string>
#include <utility>

#include "common_options.h"
#include "core_table.h"
#include "daemon.h"
#include "fabric_table.h"
#include "notifier.h"
#include "oids.h"
#include "platform_seam.h"
#include "static_copy.h"
#include "supervisor_objects.h"
#include "toolbox/wwn.h"

namespace agentx {
namespace {

const char kProgram[] = "swmgmt-agentx";

const char kDescription[] =
    "Serves SWMGMT-MIB to the SNMP master agent over AgentX: the supervisor\n"
    "scalars and directories, the core archive table and the fabric copy\n"
    "status table.  Pings the master every second, registers again after\n"
    "the master restarts, and exits 0 on SIGTERM or SIGINT.  Keeps no\n"
    "Net-SNMP persistent state unless --persistent-dir is given.\n"
    "Exit status: 0 stopped by a signal, 1 the agent could not start or\n"
    "the pid file could not be written, 2 bad arguments.";

// Negative, so that it cannot be mistaken for an exit status, which lies between 0 and 255.
constexpr int kExitContinue = -1;  // the options are read: serve
constexpr int kExitFailed = 1;
constexpr int kExitUsage = 2;

// Lives in run() for as long as the agent serves. When --syslog is given, notify.syslog points at
// the syslog member of this same object, so a copy or move after parsing would leave the pointer
// aimed at the old one.
struct Options {
    std::string socket;
    uint32_t handle = 1;
    uint64_t local_wwn = 0;
    DaemonOptions daemon;
    NotifyOptions notify;
    events::SyslogNotices syslog;
};

// The handler does nothing but set this flag, since little else may be done inside a signal
// handler; the loop in run() reads it between waits. volatile makes the loop read it afresh each
// time.
volatile sig_atomic_t stop_requested = 0;

void on_signal(int) {
    stop_requested = 1;
}

// Prints the message to stderr and returns the status, so that a caller can report and leave in
// one statement.
int usage_error(const std::string &what) {
    fprintf(stderr, "%s: %s\n", kProgram, what.c_str());
    return kExitUsage;
}

// Reads the command line and readies the platform: kExitContinue, or the
// exit status (0 after --help or --version).
int parse_options(int argc, char **argv, Options &o) {
    CLI::App app{kDescription, kProgram};
    std::string wwn_text;
    front_end::add_common_options(app, "this text", o.handle);
    app.add_option("-x", o.socket,
                   "the master's AgentX socket (unix path or address)")
        ->required()
        ->type_name("SOCKET");
    app.add_option("-w,--local-wwn", wwn_text,
                   "this switch's WWN (20:00:00:0d:ec:01:02:03 or 0x...)")
        ->required()
        ->type_name("WWN");
    add_daemon_options(app, o.daemon);
    app.add_option("--poll-interval", o.notify.poll_interval_s,
                   "seconds between polls of the supervisor's state, for "
                   "supStateChanged (default 5)")
        ->check(CLI::Range(1u, 3600u))
        ->type_name("SECONDS");
    app.add_option("--notify-limit", o.notify.limit,
                   "core archive notifications per process per minute, then "
                   "one summary (default 5)")
        ->check(CLI::Range(1u, 1000000u))
        ->type_name("N");
    // The option's value may be left out, so the text alone cannot tell a bare --syslog from none
    // at all; the option's count is kept for that.
    std::string syslog_target;
    CLI::Option *syslog_option =
        app.add_option("--syslog", syslog_target,
                       "each event notified also as an RFC 5424 message to "
                       "TARGET, as swmgmt watch --syslog sends it: /dev/log "
                       "(the default), another unix datagram socket, or "
                       "udp:HOST:PORT")
            ->expected(0, 1)
            ->type_name("TARGET");
    add_static_copy_option(app);
    const front_end::Parsed parsed =
        front_end::parse_command_line(app, argc, argv);
    // An error is looked at first, then a command line that was answered without serving, such as
    // --help, whose own status is passed on. The values bound above are used only past both tests.
    if (!parsed.error.empty()) return usage_error(parsed.error);
    if (!parsed.read) return parsed.status;
    // Zero is refused even when it parses, as it is also the value local_wwn has before anything
    // is read.
    if (!sysmgrcmi::parse_wwn(wwn_text, o.local_wwn) || o.local_wwn == 0)
        return usage_error("--local-wwn '" + wwn_text +
                           "' is not a WWN (like 20:00:00:0d:ec:01:02:03)");
    if (syslog_option->count() > 0) {
        std::string error;
        if (!o.syslog.open(syslog_target, kProgram, error))
            return usage_error("--syslog '" + syslog_target + "': " + error);
        // Set only once the target has opened; without --syslog the pointer keeps its default.
        o.notify.syslog = &o.syslog;
    }
    // Comes last, so that the platform is not touched for a command line that is going to be
    // refused. Its failure also ends with the usage status, 2.
    if (std::string error = front_end::seam::prepare(); !error.empty())
        return usage_error(error);
    return kExitContinue;
}

// Called before the agent library starts. A SIGTERM during startup then only sets the flag, and
// run() finishes its setup, skips the loop and shuts down in the usual way with status 0.
void handle_stop_signals() {
    struct sigaction sa {};
    sa.sa_handler = on_signal;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = 0;  // no restart: the wait for requests ends on a signal
    (void)sigaction(SIGTERM, &sa, nullptr);
    (void)sigaction(SIGINT, &sa, nullptr);
    // A write to a master that dropped the session (the close sent at
    // shutdown, say) fails with EPIPE rather than killing the subagent.
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    (void)sigaction(SIGPIPE, &ignore, nullptr);
}

// Starts Net-SNMP's agent library as a subagent of the master at socket.
bool start_subagent(const std::string &socket) {
    (void)netsnmp_ds_set_boolean(NETSNMP_DS_APPLICATION_ID,
                                 NETSNMP_DS_AGENT_ROLE, 1);
    (void)netsnmp_ds_set_string(NETSNMP_DS_APPLICATION_ID,
                                NETSNMP_DS_AGENT_X_SOCKET, socket.c_str());
    // The role and the socket are set above because init_agent acts on them: without the role the
    // process would start as a master agent of its own.
    if (init_agent(kProgram) != 0) return false;
    // init_agent sets the ping interval to its default: set it after.
    (void)netsnmp_ds_set_int(NETSNMP_DS_APPLICATION_ID,
                             NETSNMP_DS_AGENT_AGENTX_PING_INTERVAL, 1);
    return true;
}

template <typename T, typename... A>
T *keep(A &&...args) {
    // The sources live as long as their registrations: the process.
    return new T(std::forward<A>(args)...);
}

// A table's status scalar (its code, or its state), refreshed first.
template <typename Source>
struct StatusScalar : ScalarSource {
    // Not owned: the table registered from the same source and the scalar read one object, so the
    // status belongs to the rows being served.
    Source *s;
    bool code;
    StatusScalar(Source *src, bool c) : s(src), code(c) {}
    bool value(Value *v) override {
        s->refresh();
        *v = code ? Value::unsigned32(s->status_code())
                  : Value::integer32(s->status());
        return true;
    }
};
using CoreScalar = StatusScalar<CoreSource>;
using FabricScalar = StatusScalar<FabricSource>;

// Makes the sources and registers each object in turn. The chain of && stops at the first failure,
// leaving later sources unmade; what was registered before it stays, so the caller has to shut the
// library down on nullptr.
Notifier *register_all(uint32_t handle, uint64_t local_wwn,
                       const NotifyOptions &notify) {
    // The two table sources are made first because the status scalars, the notifier and the static
    // copies all take pointers to these same objects.
    auto *cores = keep<CoreSource>(handle);
    auto *fabric = keep<FabricSource>(local_wwn);
    auto *notifier = keep<Notifier>(handle, cores, fabric, notify);
    const bool ok =
        register_scalar(
            "supState", kSupState,
            keep<SupervisorScalar>(handle, SupervisorScalar::kState)) &&
        register_scalar("supRedundancyMode", kSupRedundancyMode,
                        keep<SupervisorScalar>(
                            handle, SupervisorScalar::kRedundancyMode)) &&
        register_scalar(
            "supPeerState", kSupPeerState,
            keep<SupervisorScalar>(handle, SupervisorScalar::kPeerState)) &&
        register_table("dirTable", kDirTable, kDirFirstColumn, kDirLastColumn,
                       keep<DirectorySource>(handle)) &&
        register_scalar("coreStatus", kCoreStatus,
                        keep<CoreScalar>(cores, false)) &&
        register_scalar("coreStatusCode", kCoreStatusCode,
                        keep<CoreScalar>(cores, true)) &&
        register_scalar("corePassedOver", kCorePassedOver,
                        cores->passed_over_scalar()) &&
        register_table("coreTable", kCoreTable, kCoreFirstColumn,
                       kCoreLastColumn, cores) &&
        register_core_space(cores) &&
        register_scalar("fabricStatus", kFabricStatus,
                        keep<FabricScalar>(fabric, false)) &&
        register_scalar("fabricStatusCode", kFabricStatusCode,
                        keep<FabricScalar>(fabric, true)) &&
        register_table("fabricTable", kFabricTable, kFabricFirstColumn,
                       kFabricLastColumn, fabric) &&
        notifier->register_scalars() && register_static_copies(cores, fabric);
    return ok ? notifier : nullptr;
}

// The order matters to Net-SNMP: init_agent (in start_subagent) comes before any registration, and
// init_snmp after them all. Failures before the library is up return directly, while those after
// it go through snmp_shutdown first.
int run(int argc, char **argv) {
    Options o;
    if (int status = parse_options(argc, argv, o); status != kExitContinue)
        return status;
    handle_stop_signals();
    if (std::string error = apply_daemon_options(o.daemon); !error.empty())
        return usage_error(error);
    // Made on the stack here so that it outlasts the serving loop, which calls report() on every
    // turn.
    MasterWatch master(o.socket);
    master.start();
    Notifier::follow_session();
    if (!start_subagent(o.socket)) {
        snmp_log(LOG_ERR, "%s: the agent library does not start\n", kProgram);
        return kExitFailed;
    }
    Notifier *notifier = register_all(o.handle, o.local_wwn, o.notify);
    if (notifier == nullptr) {
        snmp_log(LOG_ERR, "%s: registering the MIB failed\n", kProgram);
        snmp_shutdown(kProgram);
        return kExitFailed;
    }
    // Reads the configuration and completes the library's start, with every object already
    // registered when the session to the master is set up.
    init_snmp(kProgram);
    notifier->start();
    master.report();
    // Written only after the registrations and init_snmp have been done, so a new pid file means
    // that startup got this far. It is declared outside the if so that the object lasts until
    // run() returns.
    PidFile pid_file;
    if (!o.daemon.pid_file.empty()) {
        if (std::string error = pid_file.write(o.daemon.pid_file);
            !error.empty()) {
            snmp_log(LOG_ERR, "%s: cannot write the pid file %s\n", kProgram,
                     error.c_str());
            snmp_shutdown(kProgram);
            return kExitFailed;
        }
    }

    // The argument 1 lets the call block until a request or a timer is due. A stop signal
    // interrupts that wait, the call returns and the condition sees the flag.
    while (!stop_requested) {
        (void)agent_check_and_process(1);
        master.report();
    }

    snmp_log(LOG_INFO, "%s stopping\n", kProgram);
    // Closes the session with the master, which then drops the subagent's registrations.
    snmp_shutdown(kProgram);
    return 0;
}

}  // namespace
}  // namespace agentx

int main(int argc, char **argv) {
    return agentx::run(argc, argv);
}
